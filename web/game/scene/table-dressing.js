// What stands on the table besides the glasses: pretzels and half-litre mugs, all off the glide
// lane z = 0.

import { THREE } from '../three.js';
import { HANDLE_TURN, TABLE_Y } from './dimensions.js';
import { staticScenery } from './static-scenery.js';

const PRETZEL_SPOTS = [
    [-3.6, 0.65],
    [-1.2, -0.68],
    [1.6, 0.68],
    [3.9, -0.6],
    [-4.8, -0.62],
];

const pretzelMat = new THREE.MeshStandardMaterial({ color: 0x9a5f2a, roughness: 0.75 });
const saltMat = new THREE.MeshStandardMaterial({ color: 0xf5f0e0 });

function curveThrough(points) {
    return new THREE.CatmullRomCurve3(points.map(([x, y, z = 0]) => new THREE.Vector3(x, y, z)));
}

// The pretzel in its own plane (x, y, a little z where the arms cross at the knot).
const PRETZEL_BELLY = curveThrough([
    [0.42, -0.13], [0.31, -0.27], [0.11, -0.34], [-0.11, -0.34], [-0.31, -0.27], [-0.42, -0.13],
]);
const PRETZEL_RIGHT_ARM = curveThrough([
    [0.42, -0.13], [0.5, 0.08], [0.46, 0.28], [0.31, 0.39], [0.14, 0.34], [0.04, 0.18],
    [0.0, 0.04, -0.045], [-0.1, -0.09, -0.02], [-0.23, -0.18],
]);
const PRETZEL_LEFT_ARM = curveThrough([
    [-0.42, -0.13], [-0.5, 0.08], [-0.46, 0.28], [-0.31, 0.39], [-0.14, 0.34], [-0.04, 0.18],
    [0.0, 0.04, 0.045], [0.1, -0.09, 0.02], [0.23, -0.18],
]);
// A pretzel is some fifteen pixels wide from the camera's home and not much more in a close-up:
// segments of a few pixels each keep its curves round.
const pretzelBellyGeo = new THREE.TubeGeometry(PRETZEL_BELLY, 16, 0.08, 7, false);
const pretzelRightArmGeo = new THREE.TubeGeometry(PRETZEL_RIGHT_ARM, 28, 0.058, 6, false);
const pretzelLeftArmGeo = new THREE.TubeGeometry(PRETZEL_LEFT_ARM, 28, 0.058, 6, false);
const pretzelEndGeo = new THREE.SphereGeometry(0.066, 7, 5);
const pretzelJointGeo = new THREE.SphereGeometry(0.072, 7, 5);
const saltGeo = new THREE.BoxGeometry(0.028, 0.018, 0.028);
const BELLY_SALT_AT = [0.12, 0.27, 0.42, 0.57];
const ARM_SALT_AT = [0.12, 0.27, 0.42, 0.57, 0.72, 0.87];

function randomIn(lo, hi) {
    return lo + Math.random() * (hi - lo);
}

function sprinkleSalt(group, curve, at, lift) {
    for (const t of at) {
        const p = curve.getPoint(t);
        const grain = new THREE.Mesh(saltGeo, saltMat);
        grain.position.set(p.x + randomIn(-0.025, 0.025), p.y + randomIn(-0.025, 0.025), p.z + lift);
        grain.rotation.z = randomIn(0, Math.PI);
        group.add(grain);
    }
}

function addPart(group, geo, mat, x, y, z) {
    const mesh = new THREE.Mesh(geo, mat);
    mesh.position.set(x, y, z);
    group.add(mesh);
    return mesh;
}

function buildPretzel(x, z) {
    const g = new THREE.Group();
    for (const geo of [pretzelBellyGeo, pretzelRightArmGeo, pretzelLeftArmGeo]) g.add(new THREE.Mesh(geo, pretzelMat));
    for (const s of [-1, 1]) {
        addPart(g, pretzelEndGeo, pretzelMat, s * 0.23, -0.18, 0.01);
        addPart(g, pretzelJointGeo, pretzelMat, s * 0.42, -0.13, 0);
    }
    sprinkleSalt(g, PRETZEL_BELLY, BELLY_SALT_AT, 0.075);
    sprinkleSalt(g, PRETZEL_RIGHT_ARM, ARM_SALT_AT, 0.055);
    sprinkleSalt(g, PRETZEL_LEFT_ARM, ARM_SALT_AT, 0.055);
    // Laid flat first, then turned about the vertical.
    g.rotation.order = 'YXZ';
    g.rotation.set(-Math.PI / 2, randomIn(-0.6, 0.6), 0);
    g.scale.setScalar(0.42);
    g.position.set(x, TABLE_Y + 0.075, z);
    staticScenery.add(g);
    return g;
}

// Half-litre mugs along the far side of the table.
const TABLE_MUG_XS = [-5.8, -2.6, 0.4, 2.7, 5.2];
const TABLE_MUG_Z = -0.72;
const mugBodyGeo = new THREE.CylinderGeometry(0.125, 0.11, 0.34, 12);
const mugFoamGeo = new THREE.CylinderGeometry(0.128, 0.125, 0.05, 12);
const mugHandleGeo = new THREE.TorusGeometry(0.085, 0.022, 8, 16, Math.PI);
const mugBodyMat = new THREE.MeshStandardMaterial({ color: 0xe0a02a, roughness: 0.35 });
const mugFoamMat = new THREE.MeshStandardMaterial({ color: 0xfff6e2, roughness: 0.9 });
const mugHandleMat = new THREE.MeshStandardMaterial({ color: 0xd7e7ee, roughness: 0.25 });

function buildTableMug(x, i) {
    const g = new THREE.Group();
    addPart(g, mugBodyGeo, mugBodyMat, 0, 0.17, 0);
    addPart(g, mugFoamGeo, mugFoamMat, 0, 0.365, 0);
    addPart(g, mugHandleGeo, mugHandleMat, 0, 0.17, 0.12).quaternion.copy(HANDLE_TURN);
    g.position.set(x, TABLE_Y + 0.04, TABLE_MUG_Z);
    g.rotation.y = (1.3 * i) % 3;
    staticScenery.add(g);
    return g;
}

export function dressTable() {
    for (const [x, z] of PRETZEL_SPOTS) buildPretzel(x, z);
    TABLE_MUG_XS.forEach(buildTableMug);
}
