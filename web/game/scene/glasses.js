// The one-litre glass and its pool. Every glass shares one set of geometries and materials, and a
// retired glass is reused before a new one is built, so throwing again and again creates no meshes
// once the pool is as large as the most glasses ever in play at once.

import { THREE } from '../three.js';
import { BEER_HEIGHT, GLASS_REST_Y, HANDLE_TURN, START_X, setBeerLevel } from './dimensions.js';
import { scene } from './stage.js';

const glassMat = new THREE.MeshPhysicalMaterial({
    color: 0xdfeef5,
    transparent: true,
    opacity: 0.35,
    roughness: 0.05,
    metalness: 0,
    transmission: 0.5,
});
const beerMat = new THREE.MeshStandardMaterial({ color: 0xe8a020, roughness: 0.3 });
const foamMat = new THREE.MeshStandardMaterial({ color: 0xfff8e8, roughness: 0.9 });
const baseMat = new THREE.MeshStandardMaterial({
    color: 0xcfe4ee,
    transparent: true,
    opacity: 0.55,
    roughness: 0.1,
});
const handleMat = new THREE.MeshStandardMaterial({ color: 0xd7e7ee, roughness: 0.25, metalness: 0.05 });

const glassBodyGeo = new THREE.CylinderGeometry(0.24, 0.21, 0.62, 16, 1, true);
const glassBeerGeo = new THREE.CylinderGeometry(0.225, 0.2, BEER_HEIGHT, 16);
const glassFoamGeo = new THREE.CylinderGeometry(0.235, 0.225, 0.1, 16);
const glassBaseGeo = new THREE.CylinderGeometry(0.235, 0.235, 0.03, 16);
const glassHandleGeo = new THREE.TorusGeometry(0.14, 0.032, 10, 22, Math.PI);
const glassCapGeo = new THREE.SphereGeometry(0.034, 8, 6);

// Every glass ever built, in the order built; it never shrinks.
export const glassPool = [];

// A new glass, standing on its base's underside, handle toward +z (the camera).
export function makeGlass() {
    const g = new THREE.Group();
    const part = (geo, mat, x, y, z) => {
        const mesh = new THREE.Mesh(geo, mat);
        mesh.position.set(x, y, z);
        g.add(mesh);
        return mesh;
    };
    part(glassBodyGeo, glassMat, 0, 0.31, 0);
    g.beerRef = part(glassBeerGeo, beerMat, 0, 0.25, 0);
    g.foamRef = part(glassFoamGeo, foamMat, 0, 0.505, 0);
    part(glassBaseGeo, baseMat, 0, 0.015, 0);
    part(glassHandleGeo, handleMat, 0, 0.31, 0.215).quaternion.copy(HANDLE_TURN);
    part(glassCapGeo, handleMat, 0, 0.45, 0.225);
    part(glassCapGeo, handleMat, 0, 0.17, 0.215);
    g.gx = START_X;
    g.gy = GLASS_REST_Y;
    g.gv = 0;
    g.gvy = 0;
    g.grot = 0;
    g.gmode = 'rest';
    scene.add(g);
    glassPool.push(g);
    return g;
}

// Puts the glass upright and full at x (START_X when not given), standing on the table.
export function resetGlass(g, x) {
    g.gx = x === undefined ? START_X : x;
    g.gy = GLASS_REST_Y;
    g.gv = 0;
    g.gvy = 0;
    g.grot = 0;
    g.gmode = 'rest';
    g.visible = true;
    g.scale.setScalar(1);
    g.rotation.set(0, 0, 0);
    g.position.set(g.gx, g.gy, 0);
    setBeerLevel(g, 1);
    return g;
}

// A full glass at the thrower's end: the first retired glass of the pool, else a new one.
export function acquireGlass() {
    const free = glassPool.find((g) => g.gmode === 'gone');
    return resetGlass(free || makeGlass());
}

export function retireGlass(g) {
    g.gmode = 'gone';
    g.visible = false;
    g.gv = 0;
    g.gvy = 0;
}

// The glass standing ready at the thrower's end for the next throw.
export let glass = null;

export function buildGlasses() {
    glass = acquireGlass();
}

// A fresh glass at the thrower's end becomes the one to throw next.
export function readyNewGlass() {
    glass = acquireGlass();
    return glass;
}

// A new game: every glass off the table, one full glass ready.
export function resetGlasses() {
    for (const g of glassPool) retireGlass(g);
    readyNewGlass();
}
