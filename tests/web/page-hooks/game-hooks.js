// The hooks that reach into the built game: live views of each owner's state, and set-ups that
// put the table into a situation without playing up to it.
import { CAMERA_HOME } from '../../../web/game/scene/dimensions.js';
import { CLEAR_ZONES, MOUTH_X, MOUTH_Y } from '../../../web/game/scene/figure-layout.js';
import { camera, scene } from '../../../web/game/scene/stage.js';
import { contextLost, fitRenderScale, renderer, resize, softwareRenderer } from '../../../web/game/scene/renderer.js';
import { setSharpTextures } from '../../../web/game/scene/textures.js';
import { acquireGlass, glass, glassPool, makeGlass, resetGlass, retireGlass } from '../../../web/game/scene/glasses.js';
import { setBeerLevel } from '../../../web/game/scene/dimensions.js';
import { thrower } from '../../../web/game/scene/thrower.js';
import { catcher, refreshPointArm } from '../../../web/game/scene/catcher.js';
import { crowdFigures } from '../../../web/game/scene/revelers.js';
import { energyBarsShown, setEnergyBar, showEnergyBars } from '../../../web/game/scene/energy-bars.js';
import { cameraTouring, startCameraTour, stopCameraTour } from '../../../web/game/animation/camera-tour.js';
import * as celebration from '../../../web/game/animation/celebration.js';
import { rescue } from '../../../web/game/animation/rescue.js';
import { pickRescue } from '../../../web/game/animation/drink-timing.js';
import { catcherDrinkPose, glassGripWorld, guestDrinkPose } from '../../../web/game/animation/drinking-pose.js';
import * as referee from '../../../web/game/play/referee.js';
import * as input from '../../../web/game/play/throw-input.js';
import { drawGlasses, stepGlasses } from '../../../web/game/play/table-play.js';
import * as tablePlay from '../../../web/game/play/table-play.js';
import { checkGameOver, gameOver, restartGame, strandedGlasses } from '../../../web/game/play/game-over.js';
import { FRAME_ANIMATIONS, tick } from '../../../web/game/play/frame-loop.js';
import { FRAME_STEP_CAP_S } from '../../../web/game/play/frame-pacing.js';
import { setAdaptiveRenderScale } from '../../../web/game/play/render-scale.js';
import { gameSerial, setGameTimeout } from '../../../web/game/play/game-timers.js';
import { gameNow } from '../../../web/game/play/game-clock.js';
import * as highscore from '../../../web/game/ui/highscore.js';
import { PAGE_SETTINGS } from '../../../web/game/page-settings.js';
import { credits, throwCount } from '../../../web/game/ui/counters.js';
import { STATE_ROLLING } from '../../../web/game/rules/rules.js';
import { stepCatcherDrink, stepCatcherFace } from '../../../web/game/animation/celebration.js';
import { updateRescue } from '../../../web/game/animation/rescue.js';
import { updateThrowAnim } from '../../../web/game/play/throw-input.js';
import { stepCameraTour } from '../../../web/game/animation/camera-tour.js';
import { placeEnergyBars, stepCrowd } from '../../../web/game/animation/crowd-motion.js';

// Names survive minifying only here, where the test spells them.
const FRAME_SLOT_NAMES = new Map([
    [stepCatcherDrink, 'stepCatcherDrink'],
    [updateRescue, 'updateRescue'],
    [updateThrowAnim, 'updateThrowAnim'],
    [stepCameraTour, 'stepCameraTour'],
    [stepCatcherFace, 'stepCatcherFace'],
    [placeEnergyBars, 'placeEnergyBars'],
    [stepCrowd, 'stepCrowd'],
]);

// A tour that outlasts any test: the camera stays away from home until it is stopped.
const ENDLESS_TOUR = [
    { t: 0, pos: [0.9, 2.9, 21], look: [0.9, 1.05, -1.5] },
    { t: 1e9, pos: [0.9, 2.9, 21], look: [0.9, 1.05, -1.5] },
];

const shown = (id) => document.getElementById(id).classList.contains('show');
const round = (v) => Math.round(v * 1e6) / 1e6;
const vec = (v) => [v.x, v.y, v.z].map(round);

function figureState(fig) {
    return {
        position: vec(fig.position),
        rotation: vec(fig.rotation),
        head: vec(fig.headPivot.rotation),
        legs: fig.legPivots.map((p) => vec(p.rotation)),
        mouth: vec(fig.mouthRef.scale),
        throatY: round(fig.throatRef.position.y),
        mugs: fig.mugs.map((m) => m.visible),
        busy: fig.busy,
        energy: fig.energy,
        downed: fig.downed,
        bar: fig.energyBar ? fig.energyBar.visible : null,
    };
}

// Every owner's state that a game changes, as plain data. The crowd's idle motion and the catcher's
// tapping hand follow the clock, so those poses are left out.
function snapshot() {
    return {
        referee: {
            state: referee.state,
            nextTier: referee.nextTier,
            pendingTier: referee.pendingTier,
            throwsAtWin: referee.throwsAtWin,
            hsPending: referee.hsPending,
            resultBanner: shown('resultBanner'),
            swingMeter: shown('swingMeter'),
        },
        counters: { credits, throwCount, creditsText: document.getElementById('credits').textContent },
        gameOver: { gameOver, panel: shown('overLayer') },
        input: {
            dragging: input.dragging,
            pendingThrowV0: input.pendingThrowV0,
            armAnimActive: input.armAnimActive,
            arm: vec(thrower.armRef.rotation),
            lean: round(thrower.rotation.z),
        },
        tablePlay: { caught: tablePlay.caughtGlass !== null, fallen: tablePlay.fallenGlass !== null },
        glasses: {
            inPlay: glassPool.filter((g) => g.gmode !== 'gone').map((g) => ({ gx: g.gx, gmode: g.gmode, current: g === glass })),
            visible: glassPool.filter((g) => g.visible).length,
        },
        celebration: {
            celebrateUntil: celebration.celebrateUntil,
            crowdCelebrateUntil: celebration.crowdCelebrateUntil,
            drinkAnimActive: celebration.drinkAnimActive,
            drinkGlass: celebration.drinkGlass !== null,
            prost: shown('prostBanner'),
            grin: catcher.grinRef.visible,
            finger: catcher.fingerRef.visible,
            adamsApple: vec(catcher.adamsAppleRef.position),
            headY: round(catcher.headRef.position.y),
        },
        rescue: rescue !== null,
        cameraTour: { touring: cameraTouring, camera: vec(camera.position) },
        energyBars: energyBarsShown,
        crowd: crowdFigures.map(figureState),
        highscore: {
            layer: shown('hsLayer'),
            form: !document.getElementById('hsForm').hidden,
            title: document.getElementById('hsTitle').textContent,
        },
    };
}

export function installGameHooks(hook) {
    // Pictures and buffer sizes compared by tests stay at the size asked for, however slow the test
    // machine draws, unless a test wants to see the render scale adapt.
    setAdaptiveRenderScale(!!hook.adaptiveRenderScale);
    Object.defineProperties(hook, {
        renderer: { get: () => renderer, configurable: true },
        softwareRenderer: { get: () => softwareRenderer, configurable: true },
        thrower: { get: () => thrower, configurable: true },
        catcher: { get: () => catcher, configurable: true },
    });
    Object.assign(hook, {
        scene,
        camera,
        resize,
        gameNow,
        setGameTimeout,
        fitRenderScale,
        setAdaptiveRenderScale,
        setSharpTextures,
        glassPool,
        currentGlass: () => glass,
        makeGlass,
        resetGlass,
        acquireGlass,
        retireGlass,
        setBeerLevel,
        crowdFigures,
        setEnergyBar,
        showEnergyBars,
        refreshPointArm,
        isContextLost: () => contextLost,
        CAMERA_HOME,
        MOUTH_X,
        MOUTH_Y,
        CLEAR_ZONES,

        // The frame's animation slots at a chosen wall-clock time, without rendering, so that a test
        // can play a scene at any frame rate on a paused clock.
        stepAnimations(now) {
            stepCatcherDrink(now);
            updateRescue(now);
            stepCameraTour(now);
            stepCatcherFace(now);
            placeEnergyBars();
            stepCrowd(now);
        },
        frameAnimations: () => FRAME_ANIMATIONS.map((step) => FRAME_SLOT_NAMES.get(step)),
        animation: () => ({
            cameraTouring,
            celebrateUntil: celebration.celebrateUntil,
            crowdCelebrateUntil: celebration.crowdCelebrateUntil,
            drinkAnimActive: celebration.drinkAnimActive,
            drinkGlass: celebration.drinkGlass,
            rescue,
        }),
        pickRescue: (glasses = glassPool, guests = crowdFigures) => pickRescue(glasses, guests),
        catcherDrinkPose: (tilt, g = celebration.drinkGlass) => catcherDrinkPose(tilt, g),
        guestDrinkPose,
        glassGripWorld,

        game: () => ({
            state: referee.state,
            credits,
            throwCount,
            nextTier: referee.nextTier,
            pendingTier: referee.pendingTier,
            throwsAtWin: referee.throwsAtWin,
            hsPending: referee.hsPending,
            hsIdentity: highscore.hsIdentity,
            gameOver,
            dragging: input.dragging,
            pendingThrowV0: input.pendingThrowV0,
            armAnimActive: input.armAnimActive,
            arm: thrower.armRef.rotation.z,
            lean: thrower.rotation.z,
            gameSerial,
        }),
        glasses: () => glassPool.map((g) => ({ gx: g.gx, gy: g.gy, gv: g.gv, gmode: g.gmode, current: g === glass })),
        getState: referee.getState,
        setState: referee.setState,
        restartGame,
        strandedGlasses,
        checkGameOver,
        launch: input.throwGlass,
        snapshot,
        // A glass left standing at x.
        standGlass(x) {
            const g = acquireGlass();
            g.gx = x;
            drawGlasses();
        },
        // A throw played out by the physics in fixed steps without waiting for frames.
        rollThrow(v0, dt = 1 / 60) {
            input.throwGlass(v0);
            for (let i = 0; i < 100000 && referee.state === STATE_ROLLING; ++i) stepGlasses(dt);
            return referee.state;
        },
        setCameraTouring(on) {
            if (on) startCameraTour(ENDLESS_TOUR);
            else stopCameraTour();
        },
        downFrontRow() {
            for (const fig of crowdFigures) if (fig.isForeground) fig.downed = true;
        },

        highscore: () => ({
            shownTier: highscore.shownTier,
            hsEntries: highscore.hsEntries,
            hsTierList: highscore.hsTierList,
            hsAvailable: highscore.hsAvailable,
            hsIdentity: highscore.hsIdentity,
            HIGHSCORE_API: PAGE_SETTINGS.highscoreApi,
        }),
        openHighscoreForm: highscore.openHighscoreForm,
        showTier: highscore.showTier,
        fitPanelToKeyboard: highscore.fitPanelToKeyboard,

        tick,
        FRAME_STEP_CAP_S,
    });
}

