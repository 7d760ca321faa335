// Throw ballistics: from pointer samples to a launch speed, the arm's swing, and the band of
// launch speeds that lands the glass in the catcher's mouth. Plain functions of plain data; it
// follows the physics section because the sweet spot uses its friction and gravity.

import { EDGE_X, START_X, TABLE_Y } from '../scene/dimensions.js';
import { MOUTH_TOL, MOUTH_X, MOUTH_Y } from '../scene/figure-layout.js';
import { FRICTION, GRAVITY } from './glass-physics.js';

const SENSITIVITY = 0.055; // pixels per millisecond → table units per second, times 60
export const ARM_ANIM_DURATION = 0.62; // s, length of the swing after the release
export const ARM_CONTACT = 0.42; // rad, arm angle at which the hand reaches the glass
const MAX_SAMPLES = 12;
const SPEED_SPAN = 5; // the speed is taken over the last five movements
const MIN_THROW_PX = 4; // a drag of this many pixels or less over that span is no throw
const MAX_LAUNCH_SPEED = 20;
const DRAG_SWING_PX = 140; // drag distance that winds the arm back by one unit of swing

const DIST_TO_EDGE = EDGE_X - START_X;

// The glass leaves the edge at rest height with no vertical speed and falls freely; this is
// the speed over the edge that reaches targetX at mouth height.
function solveVEdgeForLanding(targetX) {
    const dy = TABLE_Y + 0.07 - MOUTH_Y;
    const t = Math.sqrt(Math.max(0, (2 * dy) / GRAVITY));
    if (t <= 0)
        return 0;
    return Math.max(0, (targetX - EDGE_X) / t);
}

// Launch speed at the thrower's end that leaves the edge with vEdge after sliding the table.
function launchForEdgeSpeed(vEdge) {
    return Math.sqrt(Math.max(0, vEdge * vEdge + 2 * FRICTION * DIST_TO_EDGE));
}

function v0Min() {
    return launchForEdgeSpeed(solveVEdgeForLanding(MOUTH_X - MOUTH_TOL));
}

function v0Max() {
    return launchForEdgeSpeed(solveVEdgeForLanding(MOUTH_X + MOUTH_TOL));
}

export const SWEETSPOT_LO = v0Min();
export const SWEETSPOT_HI = v0Max();
export const METER_MAX = Math.max(14, 1.7 * SWEETSPOT_HI);

// The meter's sweet-spot band, in percent of the track.
export function sweetspotBand() {
    return {
        left: (100 * SWEETSPOT_LO) / METER_MAX,
        width: (100 * (SWEETSPOT_HI - SWEETSPOT_LO)) / METER_MAX,
    };
}

export function meterFillPercent(v0) {
    return Math.min(100, (100 * v0) / METER_MAX);
}

// Appends a sample ({x, t}) and keeps only the most recent ones.
export function keepSample(samples, sample) {
    samples.push(sample);
    while (samples.length > MAX_SAMPLES)
        samples.shift();
    return samples;
}

// The arm follows the drag: wound back as the pointer moves right, raised a little for a
// leftward drag.
export function dragArmAngle(samples) {
    const dx = samples[samples.length - 1].x - samples[0].x;
    const swing = Math.min(1.4, Math.max(-0.4, dx / DRAG_SWING_PX));
    return -0.25 - 0.75 * swing;
}

// Launch speed of a released drag, or null when it is no throw. Only movement samples
// count, so a pointer held still before the release keeps the speed of its last movement.
export function launchSpeed(samples) {
    const n = samples.length;
    if (n < 2)
        return null;
    const last = samples[n - 1];
    const ref = samples[Math.max(0, n - 1 - SPEED_SPAN)];
    const dt = last.t - ref.t;
    const dx = last.x - ref.x;
    if (dt <= 0 || dx <= MIN_THROW_PX)
        return null;
    const speed = dx / dt;
    return Math.min(MAX_LAUNCH_SPEED, Math.max(0, speed * SENSITIVITY * 60));
}

const ARM_THROW_KEYS = [
    { t: 0.13, angle: 1.35 }, // the hand sweeps forward through the glass and past it
    { t: 0.3, angle: 0.6 }, // follow-through
    { t: ARM_ANIM_DURATION, angle: 0 }, // back at rest
];

// The swing after the release, t in seconds, eased between neighbouring keys.
export function armThrowCurve(t, from) {
    if (t < 0)
        return from;
    let prevT = 0;
    let prevAngle = from;
    for (const key of ARM_THROW_KEYS) {
        if (t < key.t) {
            const f = (t - prevT) / (key.t - prevT);
            const eased = f * f * (3 - 2 * f);
            return prevAngle + (key.angle - prevAngle) * eased;
        }
        prevT = key.t;
        prevAngle = key.angle;
    }
    return 0;
}

// The thrower leans into the swing during its first 0.34 s.
export function throwLean(tArm) {
    return -0.1 * Math.sin(Math.PI * Math.min(1, tArm / 0.34));
}
