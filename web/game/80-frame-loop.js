// The frame loop: one callback per display frame advances everything that moves, in a fixed order,
// then renders. Only the glass physics uses the frame's time step; every animation times itself
// on the wall clock from its own start.

// After a stall the table runs slower than real time instead of letting the physics jump.
const FRAME_STEP_CAP_S = 0.05;
const clock = new THREE.Clock();

function animate() {
    // First, so that the loop goes on whatever the frame's work does.
    requestAnimationFrame(animate);
    // Read even while the context is lost, so that no time piles up for the first step after it.
    const elapsed = clock.getDelta();
    if (contextLost) return;
    tick(Math.min(elapsed, FRAME_STEP_CAP_S));
}

function tick(dt) {
    if (state === STATE_ROLLING) stepGlasses(dt);
    stepCatcherDrink();
    updateRescue();
    updateThrowAnim();
    stepCameraTour();
    stepCatcherFace();
    placeEnergyBars();
    stepCrowd();
    // Last, so that whatever the frame decided is already in its picture.
    renderer.render(scene, camera);
}

if (TEST_HOOK) Object.assign(TEST_HOOK, { tick, FRAME_STEP_CAP_S });
