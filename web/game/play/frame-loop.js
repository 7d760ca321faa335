// The frame loop: one callback per display frame advances everything that moves, in a fixed order,
// then renders. Only the glass physics uses the frame's time step; every animation times itself
// on the wall clock from its own start.

import { cameraTouring, stepCameraTour } from '../animation/camera-tour.js';
import {
    celebrateUntil,
    crowdCelebrateUntil,
    drinkAnimActive,
    stepCatcherDrink,
    stepCatcherFace,
} from '../animation/celebration.js';
import { placeEnergyBars, stepCrowd } from '../animation/crowd-motion.js';
import { rescue, updateRescue } from '../animation/rescue.js';
import { STATE_IDLE, STATE_ROLLING } from '../rules/rules.js';
import { contextLost, fitRenderScale, onResize, renderer, renderScaleFound } from '../scene/renderer.js';
import { camera, scene } from '../scene/stage.js';
import { revealPicture } from '../ui/building-message.js';
import { gameNow } from './game-clock.js';
import { pacedFrames } from './frame-pacing.js';
import { state } from './referee.js';
import { stepGlasses } from './table-play.js';
import { armAnimActive, dragging, updateThrowAnim } from './throw-input.js';
import { onViewShownAgain, viewHidden, watchViewShown } from './view-shown.js';

// Every frame, in this order, after the physics.
export const FRAME_ANIMATIONS = [
    stepCatcherDrink,
    updateRescue,
    updateThrowAnim,
    stepCameraTour,
    stepCatcherFace,
    placeEnergyBars,
    stepCrowd,
];

export function tick(dt) {
    if (state === STATE_ROLLING) stepGlasses(dt);
    // Indexed: an iterator would be an object each frame until the optimiser takes tick on.
    for (let i = 0; i < FRAME_ANIMATIONS.length; i++) FRAME_ANIMATIONS[i]();
    // Last, so that whatever the frame decided is already in its picture.
    renderer.render(scene, camera);
    revealPicture(renderer.domElement);
}

// Whether anything moves faster than the look at rest (the crowd's calm sway, the catcher's
// tapping): a glass, the thrower's arm, the camera, a celebration, the crowd's roar or a rescue.
export function sceneMoves() {
    if (state !== STATE_IDLE || dragging || armAnimActive || cameraTouring || drinkAnimActive || rescue) return true;
    const now = gameNow();
    return now < celebrateUntil || now < crowdCelebrateUntil;
}

// Full rate also while the drawing buffer's size is still being fitted to the machine, which only
// frames in a row can tell.
function fullRate() {
    return sceneMoves() || !renderScaleFound();
}

function frame(dt, frameMs) {
    tick(dt);
    // Frames drawn at rest come slowly by choice, not because the machine is slow.
    if (frameMs !== null) fitRenderScale(frameMs);
}

export function startFrameLoop() {
    const animate = pacedFrames(frame, {
        paused: () => contextLost,
        halted: viewHidden,
        moving: fullRate,
        requestFrame: (fn) => requestAnimationFrame(fn),
        sleep: (fn, ms) => {
            const id = setTimeout(fn, ms);
            return () => clearTimeout(id);
        },
        nowMs: () => performance.now(),
    });
    onResize(animate.drawNext);
    // A press may start a throw: the arm follows it from the first frame, not after the rest's wait.
    window.addEventListener('pointerdown', animate.drawNext, { capture: true, passive: true });
    onViewShownAgain(animate.wake);
    watchViewShown();
    requestAnimationFrame(animate);
}
