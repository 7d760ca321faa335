// What every figure is made of: the shared materials and the small shape helpers. Lengths are in a
// figure's own frame, before its scale.

import { THREE } from '../three.js';
import { mergeByMaterial, mergeGeometries } from './merge-geometry.js';

export function standardMat(color, roughness, extra) {
    const params = { color };
    if (roughness !== undefined) params.roughness = roughness;
    return new THREE.MeshStandardMaterial(Object.assign(params, extra));
}

export const skinMat = standardMat(0xe8b48a, 0.8);
export const skinDarkMat = standardMat(0xd89b73, 0.8); // noses, Adam's apple, throats
export const shirtMat = standardMat(0xf7f2e4, 0.9);
export const lederhosenMat = standardMat(0x5a3a22, 0.75);
export const leatherDarkMat = standardMat(0x3e2715, 0.7); // belts, flaps
export const hatMat = standardMat(0x3c6b3e, 0.8);
export const hatBandMat = standardMat(0x24402a, 0.8);
export const shoeMat = standardMat(0x2a1a10, 0.7);
export const soleMat = standardMat(0x5e4a33, 0.9);
export const sockMat = standardMat(0xf0ead8, 0.9);
export const hairBrownMat = standardMat(0x5b3a1e, 0.95);
export const darkEyeMat = standardMat(0x241408);
export const browMat = standardMat(0x2a1c10);
export const mouthDarkMat = standardMat(0x7a3226);
export const buckleMat = standardMat(0xc9a227, 0.4, { metalness: 0.6 });
export const moustacheMat = standardMat(0x4a3120, 0.95);

// Each feather gets its own material.
export function featherMat() {
    return standardMat(0xd8d0b0);
}

const AXIS_X = new THREE.Vector3(1, 0, 0);
export const AXIS_Y = new THREE.Vector3(0, 1, 0);
export const AXIS_Z = new THREE.Vector3(0, 0, 1);

// A mesh at (x, y, z) in parent, optionally turned by Euler angles and scaled.
export function addMesh(parent, geo, mat, pos, rot, scale) {
    const mesh = new THREE.Mesh(geo, mat);
    mesh.position.set(pos[0], pos[1], pos[2]);
    if (rot) mesh.rotation.set(rot[0], rot[1], rot[2]);
    if (scale) mesh.scale.set(scale[0], scale[1], scale[2]);
    parent.add(mesh);
    return mesh;
}

// One geometry from parts of one material that never move apart, each given as addMesh places a
// part: [geometry, position, Euler angles or null, scale or undefined].
export function bakedGeometry(parts) {
    const place = new THREE.Object3D();
    return mergeGeometries(
        parts.map(([geometry, pos, rot, scale]) => {
            place.position.set(pos[0], pos[1], pos[2]);
            place.rotation.set(...(rot || [0, 0, 0]));
            place.scale.set(...(scale || [1, 1, 1]));
            place.updateMatrix();
            return { geometry, matrix: place.matrix.clone() };
        })
    );
}

// Bakes the meshes directly under parent into one mesh per material. Its sub-groups are left
// alone: they are the joints that move on their own.
export function bakeOwnMeshes(parent) {
    const own = new THREE.Group();
    for (const mesh of parent.children.filter((c) => c.isMesh)) own.add(mesh);
    for (const mesh of mergeByMaterial(own)) parent.add(mesh);
}

// The transform that places node within parent, from the local matrices on the way up.
function matrixWithin(parent, node) {
    const m = new THREE.Matrix4();
    for (let o = node; o !== parent; o = o.parent) {
        o.updateMatrix();
        m.premultiply(o.matrix);
    }
    return m;
}

// Bakes every mesh under parent, those in the sub-groups that hang rigidly on it included, into one
// mesh per material. The movers (meshes or groups that animations move, show or hide on their own)
// stay as they are; the groups left empty go.
export function bakeRigidParts(parent, movers) {
    const rigid = [];
    const collect = (node) => {
        for (const child of node.children) {
            if (movers.includes(child)) continue;
            if (child.isMesh) rigid.push(child);
            else collect(child);
        }
    };
    collect(parent);

    const byMaterial = new Map();
    for (const mesh of rigid) {
        if (!byMaterial.has(mesh.material)) byMaterial.set(mesh.material, []);
        byMaterial.get(mesh.material).push({ geometry: mesh.geometry, matrix: matrixWithin(parent, mesh) });
    }
    for (const mesh of rigid) mesh.parent.remove(mesh);
    const dropEmpty = (node) => {
        for (const child of [...node.children]) {
            if (movers.includes(child) || child.isMesh) continue;
            dropEmpty(child);
            if (child.children.length === 0) node.remove(child);
        }
    };
    dropEmpty(parent);
    for (const [material, parts] of byMaterial) parent.add(new THREE.Mesh(mergeGeometries(parts), material));
}

export function box(w, h, d) {
    return new THREE.BoxGeometry(w, h, d);
}

export function cylinder(rTop, rBottom, h, segments) {
    return new THREE.CylinderGeometry(rTop, rBottom, h, segments);
}

export function sphere(r, widthSegments, heightSegments) {
    return new THREE.SphereGeometry(r, widthSegments, heightSegments);
}

export function cone(r, h, segments) {
    return new THREE.ConeGeometry(r, h, segments);
}

// Hair: a sphere a little larger than the head, set 0.035 back along backDir from the head's
// centre, so that it shows only around the back and the sides. The caller adds the head's centre.
export function hairCap(radius, backDir, mat) {
    const mesh = new THREE.Mesh(sphere(radius, 12, 9), mat);
    mesh.position.copy(backDir).normalize().multiplyScalar(0.035);
    return mesh;
}

// A capsule lying along x.
export function pillMesh(radius, length, mat) {
    const g = new THREE.Group();
    const body = new THREE.Mesh(cylinder(radius, radius, length, 12), mat);
    body.rotation.z = Math.PI / 2;
    g.add(body);
    const capGeo = sphere(radius, 12, 8);
    for (const s of [-1, 1]) addMesh(g, capGeo, mat, [(s * length) / 2, 0, 0]);
    return g;
}

// A round bar from a to b.
export function boneMesh(a, b, radius, mat) {
    const d = new THREE.Vector3().subVectors(b, a);
    const mesh = new THREE.Mesh(cylinder(radius, radius, d.length(), 8), mat);
    mesh.position.copy(a).addScaledVector(d, 0.5);
    mesh.quaternion.setFromUnitVectors(AXIS_Y, d.normalize());
    return mesh;
}

const palmGeo = box(0.09, 0.075, 0.03);
const fingerGeo = box(0.026, 0.085, 0.024);
const thumbGeo = box(0.026, 0.06, 0.024);
const FINGER_BASE_X = [-0.03, -0.01, 0.01, 0.03];
const FINGER_FAN = [-0.55, -0.18, 0.18, 0.55];

// A hand hanging down from its wrist: side -1 or +1 (the -x or +x arm), spread 0 relaxed to 1 wide.
// Palm, fingers and thumb never move apart, so they are one mesh; its shape depends only on side
// and spread, of which the crowd uses few pairs, so each shape is built once and shared.
const openHandGeometries = new Map();

function openHandGeometry(side, spread) {
    const parts = [[palmGeo, [0, 0, 0]]];
    for (let i = 0; i < 4; i++) {
        const a = FINGER_FAN[i] * spread;
        parts.push([fingerGeo, [FINGER_BASE_X[i] + 0.042 * Math.sin(a), -0.0375 - 0.042 * Math.cos(a), 0], [0, 0, a]]);
    }
    const t = -side * (0.55 + 0.5 * spread);
    parts.push([thumbGeo, [-side * 0.045 + 0.03 * Math.sin(t), -0.005 - 0.03 * Math.cos(t), 0.005], [0, 0, t]]);
    return bakedGeometry(parts);
}

export function openHand(side, spread) {
    const key = `${side} ${spread}`;
    if (!openHandGeometries.has(key)) openHandGeometries.set(key, openHandGeometry(side, spread));
    const g = new THREE.Group();
    g.add(new THREE.Mesh(openHandGeometries.get(key), skinMat));
    return g;
}
