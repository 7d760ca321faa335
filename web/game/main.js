// The game page's script. The shell comes first and works without the 3D library: fullscreen, music
// and the stage message. Then, once three.min.js is known to have loaded, the game is built and
// started in this order; without the library nothing is attached, so a saved game stays untouched.

import { libraryLoaded } from './three.js';
import { setupPageAudio } from './host/page-audio.js';
import { refitViewWith, setupFullscreen } from './ui/fullscreen.js';
import { showLibraryMissing } from './ui/stage-message.js';
import { builtScene, showBuilding } from './ui/building-message.js';

// Lets the browser paint and take input between two steps of the build. A message, not a timer: a
// timer may wait for a frame or be held back in a hidden view.
function nextTask() {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
    });
}

// The shell's typefaces, ready before the build holds the thread: a face decoded only afterwards would
// lay out and paint the page once more while the scene is built. Laying the page out starts their
// loading.
async function shellFontsReady() {
    void document.body.offsetHeight;
    await nextTask();
    await document.fonts.ready;
}

// How long the renderer waits for the shell to be on screen at most.
const SHELL_PAINT_WAIT_MS = 1500;

// Resolves once the browser reports the shell's first paint as shown (its paint timing), or at once
// where it reports none or the view is hidden. Opening the renderer makes the browser's graphics side
// busy with the 3D view, and in a software-rendered browser the shell's own first picture then waits
// behind it: the player would see nothing until the tent stood.
function shellOnScreen() {
    const observed = window.PerformanceObserver && PerformanceObserver.supportedEntryTypes;
    if (!observed || !observed.includes('paint') || document.visibilityState === 'hidden') return Promise.resolve();
    return new Promise((resolve) => {
        const done = () => {
            observer.disconnect();
            resolve();
        };
        // Buffered: the paint may have been reported before the observer was there.
        const observer = new PerformanceObserver((list) => {
            if (list.getEntriesByName('first-contentful-paint').length) done();
        });
        observer.observe({ type: 'paint', buffered: true });
        setTimeout(done, SHELL_PAINT_WAIT_MS);
    });
}

// The way to the first frame in the browser's performance timeline, for the frame benchmark and the
// browser's own profiler.
function markStage(name) {
    performance.mark(`quirlo:${name}`);
}

async function startGame(game) {
    markStage('game-loaded');
    // First the shell and its message are painted; the scene follows in steps the browser can paint
    // between, so the view never stands blank while it is built.
    showBuilding();
    await shellFontsReady();
    game.buildStage();
    // The scene is built before the renderer opens: opening it holds the thread until the browser's
    // graphics side answers, which, starting up, it does late. The shell is painted meanwhile.
    for (const build of [
        game.buildLights,
        game.buildTent,
        game.buildTable,
        game.dressTable,
        game.bakeStaticScenery,
        game.buildGlasses,
        game.buildThrower,
        game.buildCatcher,
        game.buildCrowd,
    ]) {
        build();
        await nextTask();
    }
    markStage('scene-built');
    await shellOnScreen();
    markStage('shell-shown');
    if (!game.buildRenderer()) return;
    markStage('renderer');
    refitViewWith(game.resize);
    // Fit the picture to the viewport once, and have every shader ready before the first frame, so
    // that no later frame stalls on one.
    game.resize();
    game.compileScene();
    markStage('shaders-compiled');
    builtScene();

    game.bindThrowInput();
    game.bindRestartButton();
    game.setupHighscore();
    game.startFrameLoop();
    // Nothing before this point may depend on the saved game being restored.
    game.attachToHost({ restart: game.restartGame, getState: game.getState, setState: game.setState });
}

setupFullscreen();
setupPageAudio();
if (libraryLoaded()) import('./game.js').then(startGame);
else showLibraryMissing();
