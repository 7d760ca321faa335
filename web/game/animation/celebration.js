// The celebration of a hit: the catcher grins, "PROST!" shows, the camera flies over, and he drinks
// the caught glass in three gulps with his hand on the handle. Between throws he taps his mouth.

import { playSfx } from '../host/page-audio.js';
import { gameSerial, setGameTimeout } from '../play/game-timers.js';
import { state } from '../play/referee.js';
import { STATE_IDLE } from '../rules/rules.js';
import { catcher, refreshPointArm } from '../scene/catcher.js';
import { setBeerLevel } from '../scene/dimensions.js';
import { retireGlass } from '../scene/glasses.js';
import { THREE } from '../three.js';
import { prostBanner } from '../ui/elements.js';
import { VICTORY_TOUR, startCameraTour } from './camera-tour.js';
import { CELEBRATE_MS, CROWD_HYPE_MS, PROST_HIDE_MS, PROST_SHOW_MS, catcherDrinkTiming } from './drink-timing.js';
import { AXIS_Z_WORLD, catcherDrinkPose, glassGripWorld } from './drinking-pose.js';
import { gameNow } from '../play/game-clock.js';

export let celebrateUntil = 0;
export let crowdCelebrateUntil = 0;
// The game whose hit the crowd roars for: a restart silences the roar along with the timers.
export let crowdCelebrateGame = -1;

export let drinkAnimActive = false;
let drinkAnimStart = 0;
export let drinkGlass = null;
const drinkFromPos = new THREE.Vector3();
let drinkFromRotZ = 0;
let catcherGulpPlayed = -1;

const drinkFromQuat = new THREE.Quaternion();
const drinkTiming = { fD: 0, gp: 0, w: 0, gulp: -1 };
const catcherGrip = new THREE.Vector3();
const ADAMS_SWALLOW = 0.035;
const CATCHER_GULP_TILT = 0.16;
const CATCHER_BEER_DRUNK = 0.9; // he leaves a tenth
const HEAD_BOB = 0.028;
const HEAD_BOB_RATE = 0.009; // per millisecond: about 1.4 nods a second
const TAP_HEIGHT = 0.018;
const TAP_RATE = 0.006;

function showProst() {
    prostBanner.classList.add('show');
}

function hideProst() {
    prostBanner.classList.remove('show');
}

function setCatcherGrin(on) {
    catcher.mouthNeutralRef.visible = !on;
    catcher.grinRef.visible = on;
    catcher.teethRef.visible = on;
    catcher.cheekLRef.visible = on;
    catcher.cheekRRef.visible = on;
    // He holds the glass instead of pointing.
    catcher.fingerRef.visible = !on;
}

// Called by the referee on a hit, with the caught glass.
export function celebrate(g, now = gameNow()) {
    setCatcherGrin(true);
    celebrateUntil = now + CELEBRATE_MS;
    crowdCelebrateUntil = now + CROWD_HYPE_MS;
    crowdCelebrateGame = gameSerial;
    startCameraTour(VICTORY_TOUR, now);
    startDrinkAnim(g, now);
    // Timers of this game only: after a restart they do nothing.
    setGameTimeout(endCelebrate, CELEBRATE_MS);
    setGameTimeout(showProst, PROST_SHOW_MS);
    setGameTimeout(hideProst, PROST_HIDE_MS);
}

// The face back to neutral.
function endCelebrate() {
    celebrateUntil = 0;
    setCatcherGrin(false);
    catcher.headRef.position.y = catcher.headBaseY;
    catcher.adamsAppleRef.position.copy(catcher.adamsBase);
    catcher.pointHandRef.position.copy(catcher.pointHandRest);
    refreshPointArm();
}

// The result is over: the glass he drank is retired and forgotten, since the pool hands it out
// again and a later result must not retire it from under the next throw.
export function endCatcherDrink() {
    drinkAnimActive = false;
    if (drinkGlass) retireGlass(drinkGlass);
    drinkGlass = null;
}

// A new game: no drink, no grin, no roar, no "PROST!".
export function resetCelebration() {
    drinkAnimActive = false;
    drinkGlass = null;
    catcherGulpPlayed = -1;
    crowdCelebrateUntil = 0;
    crowdCelebrateGame = -1;
    hideProst();
    endCelebrate();
}

function startDrinkAnim(g, now = gameNow()) {
    catcherGulpPlayed = -1;
    drinkGlass = g;
    // Where the physics last drew it.
    drinkFromPos.copy(g.position);
    drinkFromRotZ = g.rotation.z;
    drinkAnimActive = true;
    drinkAnimStart = now;
}

export function stepCatcherDrink(now = gameNow()) {
    if (!drinkAnimActive || !drinkGlass) return;
    const g = drinkGlass;
    const timing = catcherDrinkTiming((now - drinkAnimStart) / 1000, drinkTiming);
    const pose = catcherDrinkPose(CATCHER_GULP_TILT * timing.w, g);
    g.position.lerpVectors(drinkFromPos, pose.base, timing.fD);
    drinkFromQuat.setFromAxisAngle(AXIS_Z_WORLD, drinkFromRotZ);
    g.quaternion.slerpQuaternions(drinkFromQuat, pose.quat, timing.fD);

    if (timing.gulp >= 0) {
        // A slow frame that skipped over a gulp still lets it be heard.
        while (catcherGulpPlayed < timing.gulp) {
            catcherGulpPlayed++;
            playSfx('gulp');
        }
        setBeerLevel(g, 1 - CATCHER_BEER_DRUNK * timing.gp, true);
        catcher.adamsAppleRef.position.copy(catcher.adamsBase).addScaledVector(catcher.adamsDir, ADAMS_SWALLOW * timing.w);
    }

    // His hand comes onto the handle as the glass arrives.
    catcher.worldToLocal(glassGripWorld(g, catcherGrip));
    catcher.pointHandRef.position.lerpVectors(catcher.pointHandRest, catcherGrip, timing.fD);
    refreshPointArm();
}

// The head bobs while he celebrates; between throws his hand taps impatiently at his mouth.
export function stepCatcherFace(now = gameNow()) {
    if (now < celebrateUntil) {
        catcher.headRef.position.y = catcher.headBaseY + HEAD_BOB * Math.sin(HEAD_BOB_RATE * now);
        return;
    }
    if (state !== STATE_IDLE) return;
    // Back from the handle of the glass he drank, whose result has just ended.
    const rest = catcher.pointHandRest;
    catcher.pointHandRef.position.set(rest.x, catcher.pointHandBaseY + TAP_HEIGHT * Math.sin(TAP_RATE * now), rest.z);
    refreshPointArm();
}
