// The catcher: lying on the floor just past the table's right edge, head toward the table, face
// toward the camera and tilted up toward the glass, mouth open, his near arm pointing at it. His
// features are placed in one face frame so that they sit together on one face.

import { THREE } from '../three.js';
import {
    AXIS_Y,
    AXIS_Z,
    addMesh,
    bakeRigidParts,
    boneMesh,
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
    pillMesh,
    shirtMat,
    shoeMat,
    skinDarkMat,
    skinMat,
    sockMat,
    soleMat,
    sphere,
    standardMat,
} from './figure-kit.js';
import { CATCHER_SCALE, CATCHER_X, CATCHER_Z, FACE_CENTRE, FACE_N, MOUTH_POS, facePoint } from './figure-layout.js';
import { scene } from './stage.js';

const CATCHER_SHOULDER = new THREE.Vector3(0.5, 0.42, 0.22); // s, where the pointing arm starts
const POINT_HAND_REST = new THREE.Vector3(-0.02, 0.58, 0.28); // h, the pointing hand at rest
const ELBOW_AT = 0.45; // the elbow's share of the way from shoulder to hand
const HAT_UP = new THREE.Vector3(0, 0.545, -0.838).normalize(); // tipped back off the forehead

function alongX(mesh) {
    mesh.rotation.z = Math.PI / 2;
    return mesh;
}

function placeAt(parent, mesh, v) {
    mesh.position.copy(v);
    parent.add(mesh);
    return mesh;
}

function buildCatcherHead(c) {
    const head = new THREE.Group();
    c.add(head);
    placeAt(head, new THREE.Mesh(sphere(0.2, 14, 12), skinMat), FACE_CENTRE);
    const hair = hairCap(0.207, FACE_N.clone().negate(), hairBrownMat);
    hair.position.add(FACE_CENTRE);
    head.add(hair);

    const faceQuatY = new THREE.Quaternion().setFromUnitVectors(AXIS_Y, FACE_N);
    const faceQuatZ = new THREE.Quaternion().setFromUnitVectors(AXIS_Z, FACE_N);
    const turnZ = (q, angle) => q.clone().multiply(new THREE.Quaternion().setFromAxisAngle(AXIS_Z, angle));
    const cheekMat = standardMat(0xef8a91);
    const cheeks = [];
    for (const s of [-1, 1]) {
        placeAt(head, new THREE.Mesh(sphere(0.05, 8, 6), skinMat), facePoint(0, 0, s * 0.19)).scale.set(0.8, 1, 0.55);
        placeAt(head, new THREE.Mesh(sphere(0.028, 8, 6), darkEyeMat), facePoint(0.19, 0.125, s * 0.072));
        // Furrowed: the inner ends lowered.
        placeAt(head, new THREE.Mesh(box(0.075, 0.018, 0.018), browMat), facePoint(0.19, 0.185, s * 0.077)).rotation.z = s * 0.35;
        const moustache = placeAt(head, new THREE.Mesh(box(0.06, 0.022, 0.028), moustacheMat), facePoint(0.188, -0.045, s * 0.038));
        moustache.quaternion.copy(turnZ(faceQuatZ, -s * 0.22));
        const cheek = placeAt(head, new THREE.Mesh(sphere(0.048, 8, 6), cheekMat), facePoint(0.17, 0.02, s * 0.13));
        cheek.visible = false;
        cheeks.push(cheek);
    }
    placeAt(head, new THREE.Mesh(cone(0.032, 0.065, 8), skinDarkMat), facePoint(0.2, 0.02, 0)).quaternion.copy(faceQuatY);

    const mouthNeutral = placeAt(head, new THREE.Mesh(sphere(0.05, 10, 8), standardMat(0x3a0f0f)), MOUTH_POS);
    mouthNeutral.scale.set(1.1, 0.7, 0.75);
    const grin = placeAt(head, new THREE.Mesh(sphere(0.06, 12, 8), standardMat(0x5c1810)), MOUTH_POS);
    grin.scale.set(1.6, 1.2, 0.85);
    grin.visible = false;
    const teeth = placeAt(head, new THREE.Mesh(box(0.11, 0.026, 0.02), standardMat(0xfff8e8)), MOUTH_POS.clone().addScaledVector(FACE_N, 0.075));
    teeth.quaternion.copy(faceQuatZ);
    teeth.visible = false;

    // The hat sits tipped back off the forehead, so that the whole face stays readable.
    const hat = new THREE.Group();
    hat.position.copy(FACE_CENTRE).addScaledVector(HAT_UP, 0.155);
    hat.position.z -= 0.01;
    hat.quaternion.setFromUnitVectors(AXIS_Y, HAT_UP);
    head.add(hat);
    addMesh(hat, cylinder(0.23, 0.23, 0.03, 16), hatMat, [0, 0, 0]);
    addMesh(hat, cone(0.155, 0.2, 12), hatMat, [0, 0.12, 0]);
    addMesh(hat, cylinder(0.163, 0.17, 0.045, 14), hatBandMat, [0, 0.035, 0]);
    addMesh(hat, cone(0.02, 0.2, 6), featherMat(), [0.15, 0.1, 0], [0, 0, -0.85]);

    c.headRef = head;
    c.headBaseY = 0;
    c.mouthNeutralRef = mouthNeutral;
    c.grinRef = grin;
    c.teethRef = teeth;
    c.cheekLRef = cheeks[0];
    c.cheekRRef = cheeks[1];
}

function buildCatcherBody(c) {
    alongX(addMesh(c, cylinder(0.1, 0.11, 0.16, 10), skinMat, [0.17, 0.32, 0.02]));
    const adamsBase = new THREE.Vector3(0.17, 0.32, 0.02).addScaledVector(FACE_N, 0.09);
    c.adamsAppleRef = placeAt(c, new THREE.Mesh(sphere(0.042, 8, 6), skinDarkMat), adamsBase);
    c.adamsBase = adamsBase;
    c.adamsDir = FACE_N.clone();

    placeAt(c, pillMesh(0.26, 0.75, shirtMat), new THREE.Vector3(0.62, 0.27, 0));
    alongX(addMesh(c, cylinder(0.2, 0.16, 0.09, 12), shirtMat, [0.3, 0.3, 0.01]));
    addMesh(c, sphere(0.24, 12, 10), shirtMat, [0.93, 0.3, 0], null, [1.25, 1, 1]);
    placeAt(c, pillMesh(0.27, 0.4, lederhosenMat), new THREE.Vector3(1.35, 0.27, 0));
    alongX(addMesh(c, cylinder(0.285, 0.285, 0.08, 14), leatherDarkMat, [1.16, 0.27, 0]));
    addMesh(c, box(0.03, 0.08, 0.09), buckleMat, [1.16, 0.53, 0]);
    addMesh(c, box(0.22, 0.04, 0.22), leatherDarkMat, [1.42, 0.52, 0]);
    for (const z of [0.12, -0.12]) {
        alongX(addMesh(c, cylinder(0.11, 0.1, 0.6, 10), sockMat, [1.85, 0.27, z]));
        alongX(addMesh(c, cylinder(0.128, 0.128, 0.09, 10), sockMat, [1.62, 0.27, z]));
        addMesh(c, box(0.24, 0.12, 0.17), shoeMat, [2.16, 0.25, z]);
        addMesh(c, box(0.06, 0.13, 0.185), soleMat, [2.3, 0.25, z]);
    }
    addMesh(c, cylinder(0.08, 0.075, 0.5, 8), shirtMat, [0.7, 0.27, -0.4], [-Math.PI / 2.3, 0, 0]);
    addMesh(c, sphere(0.08, 10, 8), skinMat, [0.7, 0.2, -0.64]);
}

// The near arm points at his own open mouth, waiting for the beer.
function buildPointingArm(c) {
    const arm = boneMesh(CATCHER_SHOULDER, POINT_HAND_REST, 0.075, shirtMat);
    c.add(arm);
    const elbow = placeAt(c, new THREE.Mesh(sphere(0.082, 8, 6), shirtMat), CATCHER_SHOULDER.clone().lerp(POINT_HAND_REST, ELBOW_AT));

    const hand = new THREE.Group();
    hand.position.copy(POINT_HAND_REST);
    c.add(hand);
    hand.add(new THREE.Mesh(sphere(0.078, 10, 8), skinMat));
    addMesh(hand, cylinder(0.022, 0.02, 0.085, 6), skinMat, [0.06, -0.02, 0.02], [0, 0, 1.0]);
    const pointDir = new THREE.Vector3().subVectors(POINT_HAND_REST, CATCHER_SHOULDER).normalize();
    const finger = boneMesh(new THREE.Vector3(), pointDir.multiplyScalar(0.11), 0.022, skinMat);
    hand.add(finger);

    c.pointArmRef = arm;
    c.elbowRef = elbow;
    c.pointArmRestLength = CATCHER_SHOULDER.distanceTo(POINT_HAND_REST);
    c.pointHandRef = hand;
    c.pointHandRest = POINT_HAND_REST.clone();
    c.pointHandBaseY = POINT_HAND_REST.y;
    c.fingerRef = finger;
}

// Only what the animations move, show or hide stays a mesh of its own; the rest of each joint is
// drawn one mesh per material.
function bakeRigidLimbs(c) {
    bakeRigidParts(c.headRef, [c.mouthNeutralRef, c.grinRef, c.teethRef, c.cheekLRef, c.cheekRRef]);
    bakeRigidParts(c.pointHandRef, [c.fingerRef]);
    bakeRigidParts(c, [c.headRef, c.adamsAppleRef, c.pointArmRef, c.elbowRef, c.pointHandRef]);
}

function makeCatcher() {
    const c = new THREE.Group();
    buildCatcherHead(c);
    buildCatcherBody(c);
    buildPointingArm(c);
    bakeRigidLimbs(c);
    c.refreshPointArm = refreshPointArm;
    c.mouthWorldOffset = { x: MOUTH_POS.x * CATCHER_SCALE, y: MOUTH_POS.y * CATCHER_SCALE };
    c.position.set(CATCHER_X, 0, CATCHER_Z);
    c.scale.setScalar(CATCHER_SCALE);
    scene.add(c);
    return c;
}

const pointArmScratch = new THREE.Vector3();

// Re-aims the pointing arm at wherever the hand is now: from the shoulder to the hand, stretched
// to that length, the elbow kept at its share of the way.
export function refreshPointArm() {
    const d = pointArmScratch.subVectors(catcher.pointHandRef.position, CATCHER_SHOULDER);
    const length = d.length();
    catcher.pointArmRef.position.copy(CATCHER_SHOULDER).addScaledVector(d, 0.5);
    catcher.elbowRef.position.copy(CATCHER_SHOULDER).addScaledVector(d, ELBOW_AT);
    catcher.pointArmRef.scale.y = length / catcher.pointArmRestLength;
    if (length > 0) catcher.pointArmRef.quaternion.setFromUnitVectors(AXIS_Y, d.divideScalar(length));
}

export let catcher = null;

export function buildCatcher() {
    catcher = makeCatcher();
}
