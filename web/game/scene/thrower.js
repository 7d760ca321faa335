// The thrower: a man in lederhosen at the table's left end, facing the camera, head turned toward
// the table. His throwing arm (armRef) swings the glass off; turning it about z by a positive angle
// raises the hand toward the table.

import { THREE } from '../three.js';
import {
    addMesh,
    bakeOwnMeshes,
    box,
    browMat,
    buckleMat,
    cone,
    cylinder,
    darkEyeMat,
    featherMat,
    hairBrownMat,
    hairCap,
    hatBandMat,
    hatMat,
    leatherDarkMat,
    lederhosenMat,
    moustacheMat,
    mouthDarkMat,
    shirtMat,
    shoeMat,
    skinDarkMat,
    skinMat,
    sockMat,
    soleMat,
    sphere,
} from './figure-kit.js';
import { THROWER_SCALE, THROWER_TURN_Y, THROWER_X, THROWER_Z } from './figure-layout.js';
import { scene } from './stage.js';

function makeThrower() {
    const t = new THREE.Group();
    for (const s of [-1, 1]) {
        const x = s * 0.13;
        addMesh(t, cylinder(0.115, 0.1, 0.5, 10), sockMat, [x, 0.31, 0]);
        addMesh(t, cylinder(0.128, 0.128, 0.09, 10), sockMat, [x, 0.52, 0]);
        addMesh(t, sphere(0.1, 8, 6), skinMat, [x, 0.6, 0.01]);
        addMesh(t, box(0.17, 0.1, 0.28), shoeMat, [x, 0.09, 0.05]);
        addMesh(t, box(0.185, 0.045, 0.3), soleMat, [x, 0.03, 0.05]);
    }
    addMesh(t, cylinder(0.26, 0.23, 0.4, 12), lederhosenMat, [0, 0.76, 0]);
    addMesh(t, box(0.23, 0.21, 0.04), leatherDarkMat, [0, 0.78, 0.225], [-0.06, 0, 0]);
    addMesh(t, cylinder(0.268, 0.268, 0.075, 14), leatherDarkMat, [0, 0.93, 0]);
    addMesh(t, box(0.09, 0.07, 0.03), buckleMat, [0, 0.93, 0.26]);
    addMesh(t, cylinder(0.22, 0.25, 0.52, 12), shirtMat, [0, 1.2, 0]);
    addMesh(t, cylinder(0.155, 0.185, 0.08, 12), shirtMat, [0, 1.48, 0]);
    for (const s of [-1, 1]) {
        addMesh(t, box(0.055, 0.58, 0.025), lederhosenMat, [s * 0.1, 1.2, 0.205], [0, 0, -s * 0.12]);
    }
    addMesh(t, box(0.24, 0.07, 0.025), lederhosenMat, [0, 1.27, 0.215]);
    addMesh(t, cylinder(0.085, 0.095, 0.12, 10), skinMat, [0, 1.45, 0]);

    // The head turns about the figure's vertical centre line, through the neck.
    const headGroup = new THREE.Group();
    headGroup.rotation.y = 0.55;
    t.add(headGroup);
    addMesh(headGroup, sphere(0.2, 14, 12), skinMat, [0, 1.58, 0]);
    const hair = hairCap(0.207, new THREE.Vector3(0, 0, -1), hairBrownMat);
    hair.position.y += 1.58;
    headGroup.add(hair);
    for (const s of [-1, 1]) {
        addMesh(headGroup, sphere(0.05, 8, 6), skinMat, [s * 0.195, 1.572, 0.005], null, [0.55, 1, 0.8]);
        addMesh(headGroup, sphere(0.026, 8, 6), darkEyeMat, [s * 0.07, 1.615, 0.18]);
        addMesh(headGroup, box(0.075, 0.02, 0.022), browMat, [s * 0.072, 1.663, 0.175], [0, 0, -s * 0.12]);
        addMesh(headGroup, box(0.062, 0.022, 0.03), moustacheMat, [s * 0.038, 1.523, 0.187], [0, 0, -s * 0.2]);
    }
    // Cones point along +y; a quarter turn about x points the nose at the camera.
    addMesh(headGroup, cone(0.037, 0.075, 8), skinDarkMat, [0, 1.567, 0.195], [Math.PI / 2, 0, 0]);
    addMesh(headGroup, sphere(0.045, 10, 6), mouthDarkMat, [0, 1.487, 0.178], null, [1.2, 0.4, 0.5]);
    addMesh(headGroup, cylinder(0.27, 0.27, 0.035, 16), hatMat, [0, 1.72, 0]);
    addMesh(headGroup, cone(0.17, 0.22, 12), hatMat, [0, 1.86, 0]);
    addMesh(headGroup, cylinder(0.178, 0.185, 0.05, 14), hatBandMat, [0, 1.765, 0]);
    addMesh(headGroup, cone(0.022, 0.24, 6), featherMat(), [0.17, 1.83, 0.05], [0, 0, -0.9]);

    // The arm on the far side from the table hangs slightly away from the body.
    const restArm = new THREE.Group();
    restArm.position.set(-0.235, 1.34, 0.02);
    restArm.rotation.z = 0.2;
    t.add(restArm);
    addMesh(restArm, cylinder(0.075, 0.062, 0.34, 8), shirtMat, [0, -0.17, 0]);
    addMesh(restArm, cylinder(0.06, 0.055, 0.22, 8), skinMat, [0, -0.44, 0]);
    addMesh(restArm, sphere(0.075, 10, 8), skinMat, [0, -0.57, 0]);

    const armRef = new THREE.Group();
    armRef.position.set(0.25, 1.34, 0.04);
    t.add(armRef);
    addMesh(armRef, cylinder(0.078, 0.065, 0.3, 8), shirtMat, [0, -0.15, 0]);
    addMesh(armRef, cylinder(0.062, 0.056, 0.22, 8), skinMat, [0, -0.38, 0]);
    addMesh(armRef, sphere(0.082, 10, 8), skinMat, [0, -0.5, 0]);
    addMesh(armRef, cylinder(0.024, 0.022, 0.09, 6), skinMat, [0.02, -0.52, 0.06], [0.9, 0, 0]);

    // Only the joints move; what hangs on each of them is drawn one mesh per material.
    for (const part of [t, headGroup, restArm, armRef]) bakeOwnMeshes(part);

    t.headGroup = headGroup;
    t.restArm = restArm;
    t.armRef = armRef;
    t.position.set(THROWER_X, 0, THROWER_Z);
    t.rotation.y = THROWER_TURN_Y;
    t.scale.setScalar(THROWER_SCALE);
    scene.add(t);
    return t;
}

export let thrower = null;

export function buildThrower() {
    thrower = makeThrower();
}

