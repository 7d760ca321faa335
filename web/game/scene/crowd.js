// The crowd: two rows behind the table facing the camera, and the six guests of the front row near
// the camera with their backs to it, kept out of the sight lines to the mouth and the thrower.

import { setEnergyBar } from './energy-bars.js';
import { ENERGY_MAX, FG_Z, frontRowSpots } from './figure-layout.js';
import { batchParts } from './instancing.js';
import { buildRevelers, crowdFigures } from './revelers.js';
import { scene } from './stage.js';

function buildBackRow(firstX, lastX, step, zFront, zSpread, baseScale, seedOffset) {
    for (let i = 0; firstX + i * step <= lastX; i++) {
        const x = firstX + i * step + (Math.random() * 2 - 1) * 0.3;
        const z = zFront - Math.random() * zSpread;
        const scale = baseScale + Math.random() * 0.12;
        buildRevelers(x, z, scale, Math.random() < 0.55, i + seedOffset, 0, false);
    }
}

export function buildCrowd() {
    buildBackRow(-12.5, 13, 1.85, -2.4, 1.5, 0.95, 0);
    buildBackRow(-12, 12.5, 2.3, -4.7, 1.7, 0.9, 3);
    frontRowSpots(Math.random).forEach((x, i) => {
        buildRevelers(x, FG_Z - 0.7 + Math.random() * 1.7, 0.84 + Math.random() * 0.06, true, i + 2, Math.PI, true);
    });
    batchParts(crowdFigures, scene);
}

// On their feet where they were built, arms back in their pose, a front-row guest's energy full.
function standGuestUp(fig) {
    fig.busy = false;
    fig.position.copy(fig.homePos);
    fig.rotation.set(0, fig.baseRotY, 0);
    fig.headPivot.rotation.set(0, 0, 0);
    for (const leg of fig.legPivots) leg.rotation.set(0, 0, 0);
    fig.armPivots.forEach((arm, i) => arm.rotation.set(0, 0, fig.cheerBaseZ[i]));
    fig.mouthRef.scale.set(1, 0.5, 0.5);
    fig.throatRef.position.y = fig.throatBaseY;
    for (const held of fig.mugs) held.visible = true;
    if (fig.isForeground) {
        fig.energy = ENERGY_MAX;
        fig.downed = false;
        setEnergyBar(fig);
    }
}

export function resetCrowd() {
    for (const fig of crowdFigures) standGuestUp(fig);
}
