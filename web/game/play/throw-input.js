// Throw input: the drag across the view, the thrower's arm following it, the swing after the
// release, and the shove that launches the glass when the hand reaches it.

import { cameraTouring } from '../animation/camera-tour.js';
import {
    ARM_ANIM_DURATION,
    ARM_CONTACT,
    armThrowCurve,
    dragArmAngle,
    keepSample,
    launchSpeed,
    meterFillPercent,
    sweetspotBand,
    throwLean,
} from '../physics/ballistics.js';
import { STATE_IDLE } from '../rules/rules.js';
import { glass } from '../scene/glasses.js';
import { thrower } from '../scene/thrower.js';
import { resultBanner, sweetspot, swingFill, swingMeter, viewport } from '../ui/elements.js';
import { highscoreHoldsPresses } from '../ui/highscore.js';
import { gameOver } from './game-over.js';
import { startRolling, state } from './referee.js';
import { launchGlass } from './table-play.js';
import { gameNow } from './game-clock.js';

export let dragging = false;
let samples = []; // the most recent pointer movements, { x, t }
export let pendingThrowV0 = null; // launch speed of a released throw whose glass has not been shoved yet
export let armAnimActive = false;
let armAnimStart = 0;
let armAnimFrom = 0;

// Each movement carries the time it happened: a busy page handles moves late and in bunches, and
// the time of handling would make the same drag throw harder or softer with the frame rate.
function pointerPos(e) {
    const point = e.touches && e.touches.length ? e.touches[0] : e;
    return { x: point.clientX - viewport.getBoundingClientRect().left, t: e.timeStamp };
}

function throwsAccepted() {
    return state === STATE_IDLE && !cameraTouring && pendingThrowV0 === null && !highscoreHoldsPresses() && !gameOver;
}

function setArmAngle(angle) {
    thrower.armRef.rotation.z = angle;
}

function resetArm() {
    setArmAngle(0);
    thrower.armRef.rotation.x = 0;
}

function onDown(e) {
    if (!throwsAccepted()) return;
    dragging = true;
    samples = [pointerPos(e)];
}

function onMove(e) {
    if (!dragging) return;
    keepSample(samples, pointerPos(e));
    setArmAngle(dragArmAngle(samples));
    e.preventDefault();
}

// A mouse's moves come as pointer moves, which also hand over the moves the browser merged into
// one while the page was busy, each with its own position and time.
function onPointerMove(e) {
    if (!dragging || e.pointerType === 'touch') return;
    const merged = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
    if (merged.length === 0) keepSample(samples, pointerPos(e));
    for (const move of merged) keepSample(samples, pointerPos(move));
    setArmAngle(dragArmAngle(samples));
}

// The release itself is no sample: a pointer held still before it is let go keeps the speed
// of its last movement.
function onUp() {
    if (!dragging) return;
    dragging = false;
    const v0 = launchSpeed(samples);
    if (v0 === null) {
        resetArm();
        return;
    }
    pendingThrowV0 = v0;
    startThrowAnim();
}

function startThrowAnim() {
    armAnimFrom = thrower.armRef.rotation.z;
    armAnimActive = true;
    armAnimStart = gameNow();
}

function launchPendingThrow() {
    const v0 = pendingThrowV0;
    pendingThrowV0 = null;
    throwGlass(v0);
}

// The swing step, once per frame. The glass stays put until the hand reaches it.
export function updateThrowAnim() {
    if (!armAnimActive) return;
    const tArm = (gameNow() - armAnimStart) / 1000;
    const angle = armThrowCurve(tArm, armAnimFrom);
    setArmAngle(angle);
    if (pendingThrowV0 !== null && angle >= ARM_CONTACT) launchPendingThrow();
    thrower.rotation.z = throwLean(tArm);
    if (tArm >= ARM_ANIM_DURATION) {
        armAnimActive = false;
        setArmAngle(0);
        thrower.rotation.z = 0;
        if (pendingThrowV0 !== null) launchPendingThrow();
    }
}

export function throwGlass(v0) {
    startRolling();
    launchGlass(glass, v0);
    resultBanner.classList.remove('show', 'miss');
    swingMeter.classList.add('show');
    swingFill.style.width = meterFillPercent(v0) + '%';
}

function showSweetspot() {
    const band = sweetspotBand();
    sweetspot.style.left = band.left + '%';
    sweetspot.style.width = band.width + '%';
}

// Moves and the release are followed on the whole window, so a drag that leaves the view
// still ends in a throw wherever the button is let go.
export function bindThrowInput() {
    viewport.addEventListener('mousedown', onDown);
    window.addEventListener('pointermove', onPointerMove);
    window.addEventListener('mouseup', onUp);
    viewport.addEventListener('touchstart', onDown, { passive: true });
    // Not passive, so that a swipe does not scroll the page.
    viewport.addEventListener('touchmove', onMove, { passive: false });
    viewport.addEventListener('touchend', onUp);
    showSweetspot();
}

// A new game: no drag, no swing, no throw waiting for the hand; the thrower at rest.
export function resetThrowInput() {
    dragging = false;
    samples = [];
    pendingThrowV0 = null;
    armAnimActive = false;
    resetArm();
    thrower.rotation.z = 0;
}
