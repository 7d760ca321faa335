// The floating energy bars of the front-row guests. A bar belongs to the scene, not to its guest,
// so that it can face the camera whatever the guest does.

import { THREE } from '../three.js';
import { energyFraction } from './figure-layout.js';
import { crowdFigures } from './revelers.js';
import { scene } from './stage.js';

const energyBarBackGeo = new THREE.PlaneGeometry(0.8, 0.15);
const energyBarFillGeo = new THREE.PlaneGeometry(0.72, 0.09);
const energyBarBackMat = new THREE.MeshBasicMaterial({
    color: 0x1b1208,
    transparent: true,
    opacity: 0.75,
    side: THREE.DoubleSide,
});
const ENERGY_FILL_HALF_WIDTH = 0.36;

// Whether bars are shown at all; each guest's own bar also hides once the guest is down.
export let energyBarsShown = false;

export function makeEnergyBar() {
    const bar = new THREE.Group();
    bar.add(new THREE.Mesh(energyBarBackGeo, energyBarBackMat));
    const fillMat = new THREE.MeshBasicMaterial({ color: 0x4caf50, side: THREE.DoubleSide });
    const fillRef = new THREE.Mesh(energyBarFillGeo, fillMat);
    fillRef.position.z = 0.002;
    bar.add(fillRef);
    bar.fillRef = fillRef;
    bar.fillMat = fillMat;
    bar.visible = false;
    scene.add(bar);
    return bar;
}

// Shows fig.energy on its bar: it shrinks from the right, anchored at the left, from green when
// full through yellow to red when empty.
export function setEnergyBar(fig) {
    const bar = fig.energyBar;
    if (!bar) return;
    const f = energyFraction(fig.energy);
    bar.fillRef.scale.x = Math.max(0.001, f);
    bar.fillRef.position.x = -ENERGY_FILL_HALF_WIDTH * (1 - f);
    bar.fillMat.color.setHSL(0.33 * f, 0.72, 0.46);
    bar.visible = energyBarsShown && !fig.downed;
}

export function showEnergyBars(on) {
    energyBarsShown = !!on;
    for (const fig of crowdFigures) setEnergyBar(fig);
}
