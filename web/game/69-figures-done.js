// Everything stands: fit the picture to the viewport once, now that the whole scene is built.

resize();

if (TEST_HOOK) {
    Object.assign(TEST_HOOK, {
        scene,
        camera,
        renderer,
        resize,
        glassPool,
        currentGlass: () => glass,
        makeGlass,
        resetGlass,
        acquireGlass,
        retireGlass,
        setBeerLevel,
        thrower,
        catcher,
        crowdFigures,
        setEnergyBar,
        showEnergyBars,
        refreshPointArm,
        isContextLost: () => contextLost,
        CAMERA_HOME,
        MOUTH_X,
        MOUTH_Y,
        CLEAR_ZONES,
    });
}
