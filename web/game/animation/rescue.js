// The rescue of a stranded glass: the nearest front-row guest on their feet jogs to the table,
// takes the glass by its handle, turns to the camera, drinks it in three gulps and strolls back
// with the empty glass, or keels over when it was one glass too many.

import { playSfx } from '../host/page-audio.js';
import { setBeerLevel } from '../scene/dimensions.js';
import { setEnergyBar, showEnergyBars } from '../scene/energy-bars.js';
import { retireGlass } from '../scene/glasses.js';
import { THREE } from '../three.js';
import { buildRescueTour, startCameraTour } from './camera-tour.js';
import {
    BACK_B,
    DONE_B,
    DRINK_B,
    GRAB_B,
    RAISE_B,
    TURN_B,
    WALK_A,
    WALK_B,
    gulpNumber,
    gulpWave,
    phaseEase,
    rescueEnergy,
} from './drink-timing.js';
import { gripWithRightHand, guestCarryPose, guestDrinkPose } from './drinking-pose.js';
import { gameNow } from '../play/game-clock.js';

export let rescue = null;

const RESCUE_TABLE_Z = 1.55; // where a guest stands at the table, on the camera's side
const RESCUE_REACH_X = 0.12;
const GRAB_SHRINK = 0.26; // a carried glass is drawn smaller, in the guest's proportion
const RESCUE_BEER_DRUNK = 0.92;
const RESCUE_BEER_LEFT = 1 - RESCUE_BEER_DRUNK;
const GUEST_GULP_TILT = 0.18;
const RESCUE_TURN_TABLE = Math.PI; // facing the table
const LIE_HEIGHT = 0.2;

// The caller shows the energy bars first.
export function startRescue(guest, g, now = gameNow()) {
    guest.busy = true;
    for (const held of guest.mugs) held.visible = false;
    rescue = {
        fig: guest,
        glass: g,
        start: now,
        home: guest.position.clone(),
        homeRotY: guest.baseRotY,
        target: new THREE.Vector3(g.gx + RESCUE_REACH_X, 0, RESCUE_TABLE_Z),
        glassFrom: g.position.clone(),
        glassFromQ: g.quaternion.clone(),
        ...rescueEnergy(guest.energy),
        gulpPlayed: -1,
    };
    startCameraTour(buildRescueTour(g.gx), now);
    return true;
}

function setLegs(fig, left, right) {
    fig.legPivots[0].rotation.set(left, 0, 0);
    fig.legPivots[1].rotation.set(right, 0, 0);
}

// Standing at the table (or wherever pos is) with straight legs, turned to heading.
function standAt(fig, pos, heading) {
    fig.position.copy(pos);
    fig.rotation.set(0, heading, 0);
    setLegs(fig, 0, 0);
}

// A walking step from a to b by e: legs and the free left arm swing with s, the body bobs.
function walkStep(fig, a, b, e, s, legSwing, bob, armSwing) {
    fig.position.lerpVectors(a, b, e);
    fig.position.y = bob * Math.abs(s);
    fig.rotation.set(0, Math.atan2(b.x - a.x, b.z - a.z), 0);
    setLegs(fig, legSwing * s, -legSwing * s);
    fig.armPivots[0].rotation.set(-armSwing * s, 0, fig.restBaseZ[0]);
}

function setMouth(fig, x, y) {
    fig.mouthRef.scale.set(x, y, 0.5);
}

function setEnergy(fig, energy) {
    fig.energy = energy;
    setEnergyBar(fig);
}

function placeGlass(g, pose) {
    g.position.copy(pose.base);
    g.quaternion.copy(pose.quat);
}

// The glass between two poses (or where it stood and a pose) by e.
function blendGlass(g, fromPos, fromQ, pose, e) {
    g.position.lerpVectors(fromPos, pose.base, e);
    g.quaternion.slerpQuaternions(fromQ, pose.quat, e);
}

export function updateRescue(now = gameNow()) {
    if (!rescue) return;
    const r = rescue;
    const fig = r.fig;
    const g = r.glass;
    const t = (now - r.start) / 1000;

    if (t < WALK_A) {
        fig.position.copy(r.home);
        return;
    }
    if (t < WALK_B) {
        const s = Math.sin(11 * t);
        walkStep(fig, r.home, r.target, phaseEase(t, WALK_A, WALK_B), s, 0.65, 0.045, 0.5);
        fig.armPivots[1].rotation.set(0.5 * s, 0, fig.restBaseZ[1]);
        return;
    }
    if (t < GRAB_B) {
        standAt(fig, r.target, RESCUE_TURN_TABLE);
        fig.armPivots[0].rotation.set(0, 0, fig.restBaseZ[0]);
        const e = phaseEase(t, WALK_B, GRAB_B);
        g.scale.setScalar(1 - GRAB_SHRINK * e);
        blendGlass(g, r.glassFrom, r.glassFromQ, guestCarryPose(fig), e);
    } else if (t < TURN_B) {
        standAt(fig, r.target, RESCUE_TURN_TABLE * (1 - phaseEase(t, GRAB_B, TURN_B)));
        g.scale.setScalar(1 - GRAB_SHRINK);
        placeGlass(g, guestCarryPose(fig));
    } else if (t < RAISE_B) {
        const e = phaseEase(t, TURN_B, RAISE_B);
        standAt(fig, r.target, 0);
        fig.headPivot.rotation.set(-0.18 * e, 0, 0);
        const carry = guestCarryPose(fig);
        blendGlass(g, carry.base, carry.quat, guestDrinkPose(fig, g, 0), e);
    } else if (t < DRINK_B) {
        drinkStep(r, (t - RAISE_B) / (DRINK_B - RAISE_B));
    } else if (t < DONE_B) {
        lowerStep(r, phaseEase(t, DRINK_B, DONE_B));
    } else if (r.collapses) {
        keelOverStep(r, Math.min(1, (t - DONE_B) / (BACK_B - DONE_B)));
    } else if (t < BACK_B) {
        const e = phaseEase(t, DONE_B, BACK_B);
        walkStep(fig, r.target, r.home, e, Math.sin(9 * t), 0.5, 0.035, 0.4);
        fig.headPivot.rotation.set(0, 0, 0);
        carryEmpty(g, fig, e);
    } else {
        standAt(fig, r.home, r.homeRotY);
        carryEmpty(g, fig, 1);
    }
    gripWithRightHand(fig, g);
}

function drinkStep(r, d) {
    const fig = r.fig;
    const g = r.glass;
    // A slow frame that skipped over a gulp still lets it be heard.
    const gulp = gulpNumber(d);
    while (r.gulpPlayed < gulp) {
        r.gulpPlayed++;
        playSfx('gulp');
    }
    const b = gulpWave(d);
    standAt(fig, r.target, 0);
    fig.headPivot.rotation.set(-0.2 - 0.14 * b, 0, 0);
    setMouth(fig, 1 + 0.5 * b, 0.5 + 0.75 * b);
    placeGlass(g, guestDrinkPose(fig, g, GUEST_GULP_TILT * b));
    // The swallow.
    fig.throatRef.position.y = fig.throatBaseY - 0.022 + 0.045 * b;
    setBeerLevel(g, 1 - RESCUE_BEER_DRUNK * d, true);
    setEnergy(fig, r.energyFrom + (r.energyTo - r.energyFrom) * d);
}

function lowerStep(r, e) {
    const fig = r.fig;
    const g = r.glass;
    standAt(fig, r.target, 0);
    fig.headPivot.rotation.set(-0.2 + 0.2 * e, 0, 0);
    setMouth(fig, 1.35 - 0.35 * e, 0.75 - 0.25 * e);
    const drink = guestDrinkPose(fig, g, 0);
    blendGlass(g, drink.base, drink.quat, guestCarryPose(fig), e);
    fig.throatRef.position.y = fig.throatBaseY;
    setEnergy(fig, r.energyTo);
    setBeerLevel(g, RESCUE_BEER_LEFT, e < 0.5);
}

// One glass too many: he sways, then falls onto his side, faster and faster; the glass vanishes.
function keelOverStep(r, k) {
    const fig = r.fig;
    const g = r.glass;
    if (!fig.downed) {
        fig.downed = true;
        setEnergyBar(fig);
    }
    const sway = 0.12 * Math.sin(2.2 * Math.PI * k) * (1 - k);
    const fall = k < 0.35 ? 0 : ((k - 0.35) / 0.65) ** 2;
    fig.position.copy(r.target);
    fig.position.y += LIE_HEIGHT * fall;
    fig.rotation.set(0, 0.5 * sway, (-Math.PI / 2) * fall + sway);
    fig.headPivot.rotation.set(0.25 * fall, 0, 0);
    setMouth(fig, 1.2, 0.85);
    carryEmpty(g, fig, fall);
}

// The empty glass carried along, shrinking away as gone runs from 0 to 1.
function carryEmpty(g, fig, gone) {
    setBeerLevel(g, RESCUE_BEER_LEFT, false);
    g.scale.setScalar(Math.max(0.001, (1 - GRAB_SHRINK) * (1 - gone)));
    placeGlass(g, guestCarryPose(fig));
}

// Called when the result ends. A guest who went down is laid down for good (also when the scene
// was cut short); anyone else is put back exactly as before.
export function endRescue() {
    showEnergyBars(false);
    if (!rescue) return;
    const r = rescue;
    const fig = r.fig;
    retireGlass(r.glass);
    // The glass is drunk whether or not frames were drawn meanwhile (a hidden view draws none).
    fig.energy = r.energyTo;
    fig.downed = fig.downed || r.collapses;
    fig.busy = false;
    if (fig.downed) {
        fig.position.set(r.target.x, LIE_HEIGHT, r.target.z);
        fig.rotation.set(0, 0, -Math.PI / 2);
        fig.headPivot.rotation.set(0.25, 0, 0);
        setLegs(fig, 0.12, -0.18);
        fig.armPivots[0].rotation.set(0, 0, -0.5);
        fig.armPivots[1].rotation.set(0, 0, 0.9);
    } else {
        standAt(fig, r.home, r.homeRotY);
        fig.armPivots.forEach((arm, i) => arm.rotation.set(0, 0, fig.cheerBaseZ[i]));
        fig.headPivot.rotation.set(0, 0, 0);
        setMouth(fig, 1, 0.5);
        fig.throatRef.position.y = fig.throatBaseY;
        for (const held of fig.mugs) held.visible = true;
    }
    setEnergyBar(fig);
    rescue = null;
}

// A new game: nobody is on the way. The guests stand up with the crowd's reset, the glass goes back
// to the pool with the glasses'.
export function resetRescue() {
    rescue = null;
}
