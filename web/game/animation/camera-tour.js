// Keyframed camera tours: the fly-over after a hit and the visit to a guest who drinks a stranded
// glass. Position and aim are eased separately, so the camera swings as well as travels. Only
// plain declarations here; the tour step is called by the frame loop.

import { camera, cameraHome } from '../scene/stage.js';
import { THREE } from '../three.js';
import { smoothstep } from './easing.js';
import { gameNow } from '../play/game-clock.js';

const HOME_POS = [0.9, 2.9, 21];
const HOME_LOOK = [0.9, 1.05, -1.5];

export const VICTORY_TOUR = Object.freeze([
    { t: 0.0, pos: HOME_POS, look: HOME_LOOK },
    { t: 0.28, pos: [4.2, 4.4, 11.5], look: [6.4, 0.8, 0.4] }, // lift over the front row
    { t: 0.62, pos: [5.6, 1.75, 1.9], look: [6.5, 0.55, 0.15] }, // close on the drinking catcher
    { t: 2.62, pos: [5.6, 1.75, 1.9], look: [6.5, 0.55, 0.15] }, // hold while he drinks
    { t: 3.15, pos: [-7.5, 6.6, 12], look: [-7, 1.1, 6.5] }, // swing out to the crowd
    { t: 4.05, pos: [7.5, 6.6, 11.5], look: [7, 1.1, 6.5] }, // pan across the cheering crowd
    { t: 4.65, pos: [0.9, 5.6, 15], look: [0.9, 1.3, 4.0] }, // pull back
    { t: 5.25, pos: HOME_POS, look: HOME_LOOK },
]);

// The visit to a guest fetching the glass that stopped at table position tx.
export function buildRescueTour(tx) {
    return [
        { t: 0.0, pos: HOME_POS, look: HOME_LOOK },
        { t: 0.75, pos: [tx + 2.9, 3.4, 8.6], look: [tx + 0.4, 1.2, 3.6] }, // sees the guest set off
        { t: 1.95, pos: [tx + 2.0, 2.5, 6.0], look: [tx + 0.2, 1.2, 1.7] }, // walking in
        { t: 2.75, pos: [tx - 0.7, 2.0, 4.5], look: [tx, 1.35, 1.5] }, // close on the grab
        { t: 3.35, pos: [tx - 2.0, 2.1, 3.3], look: [tx, 1.45, 1.62] }, // three-quarter view of the drinking
        { t: 5.3, pos: [tx - 2.0, 2.1, 3.3], look: [tx, 1.45, 1.62] }, // hold through the drinking
        { t: 5.9, pos: [tx - 1.5, 2.4, 5.4], look: [tx, 1.3, 1.5] }, // ease back
        { t: 6.9, pos: HOME_POS, look: HOME_LOOK },
    ];
}

// The value of key ("pos" or "look") of the tour kf at t seconds, written into out.
export function lerpKeyframes(kf, t, key, out = new THREE.Vector3()) {
    const first = kf[0];
    const last = kf[kf.length - 1];
    if (t <= first.t) return out.fromArray(first[key]);
    if (t >= last.t) return out.fromArray(last[key]);
    let i = 0;
    while (kf[i + 1].t < t) i += 1;
    const a = kf[i];
    const b = kf[i + 1];
    const f = smoothstep((t - a.t) / (b.t - a.t));
    const va = a[key];
    const vb = b[key];
    return out.set(va[0] + (vb[0] - va[0]) * f, va[1] + (vb[1] - va[1]) * f, va[2] + (vb[2] - va[2]) * f);
}

export let cameraTouring = false; // while true no throw can start
let cameraTourStart = 0;
let cameraTourKF = VICTORY_TOUR;
const tourPos = new THREE.Vector3();
const tourLook = new THREE.Vector3();

// One tour at a time: a new one replaces whatever plays.
export function startCameraTour(kf, now = gameNow()) {
    cameraTourKF = kf;
    cameraTouring = true;
    cameraTourStart = now;
}

export function stepCameraTour(now = gameNow()) {
    if (!cameraTouring) return;
    const t = (now - cameraTourStart) / 1000;
    if (t >= cameraTourKF[cameraTourKF.length - 1].t) {
        stopCameraTour();
        return;
    }
    camera.position.copy(lerpKeyframes(cameraTourKF, t, 'pos', tourPos));
    camera.lookAt(lerpKeyframes(cameraTourKF, t, 'look', tourLook));
}

// Ends any tour with the camera at home; also a restart's reset.
export function stopCameraTour() {
    cameraTouring = false;
    cameraHome();
}
