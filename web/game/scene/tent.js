// The tent: plank floor, striped roof on its trusses, the posts along the back, two sagging strings
// of lamps and four chequered banners.

import { THREE } from '../three.js';
import { ROOF_Y } from './dimensions.js';
import { scene } from './stage.js';
import { staticScenery } from './static-scenery.js';
import { checkerTextureForBanner, plankTexture, stripeTexture } from './textures.js';

const TENT_BAY_XS = [-18, -12, -6, 0, 6, 12, 18]; // trusses and posts
const TENT_DEPTH = 34;
const TENT_ROOF_Z = -6;
const TENT_BACK_Z = -21.5;
const BANNER_XS = [-9, -3, 4, 10];

const trussMat = new THREE.MeshStandardMaterial({ color: 0x3a2716, roughness: 0.8 });
const trussGeo = new THREE.BoxGeometry(0.18, 0.18, TENT_DEPTH);
const postGeo = new THREE.CylinderGeometry(0.14, 0.16, ROOF_Y, 8);

// A wire sagging 0.9 in the middle, with a bulb at each of its count + 1 points. The bulbs are
// unlit colour: they glow whatever the lights do.
const bulbGeo = new THREE.SphereGeometry(0.055, 6, 6);
const bulbMat = new THREE.MeshBasicMaterial({ color: 0xffe1a0 });
const wireMat = new THREE.LineBasicMaterial({ color: 0x2a1c10 });

function stringLights(xStart, xEnd, y, z, count) {
    const points = [];
    for (let i = 0; i <= count; i++) {
        const t = i / count;
        const p = new THREE.Vector3(xStart + (xEnd - xStart) * t, y - 0.9 * Math.sin(Math.PI * t), z);
        points.push(p);
        const bulb = new THREE.Mesh(bulbGeo, bulbMat);
        bulb.position.copy(p);
        staticScenery.add(bulb);
    }
    const wire = new THREE.Line(new THREE.BufferGeometry().setFromPoints(points), wireMat);
    scene.add(wire);
    return wire;
}

const bannerMat = new THREE.MeshStandardMaterial({
    map: checkerTextureForBanner(),
    roughness: 0.9,
    side: THREE.DoubleSide,
});
const bannerGeo = new THREE.PlaneGeometry(1.4, 1.9);
export function buildTent() {
    // Two-sided, though seen from above only: so it shares one shader with the other patterned
    // surfaces, which are seen from both sides, and the first frame has one shader less to compile.
    const floor = new THREE.Mesh(
        new THREE.PlaneGeometry(60, 60),
        new THREE.MeshStandardMaterial({ map: plankTexture(), roughness: 1, side: THREE.DoubleSide })
    );
    floor.rotation.x = -Math.PI / 2;
    floor.position.y = -0.02;
    scene.add(floor);

    // Laid face down, so that the cream and blue stripes run from front to back.
    const roof = new THREE.Mesh(
        new THREE.PlaneGeometry(48, TENT_DEPTH),
        new THREE.MeshStandardMaterial({
            map: stripeTexture(0xe8dfc8, 0x1e4c8a, 16),
            roughness: 0.9,
            side: THREE.DoubleSide,
        })
    );
    roof.rotation.x = Math.PI / 2;
    roof.position.set(0, ROOF_Y, TENT_ROOF_Z);
    scene.add(roof);

    for (const x of TENT_BAY_XS) {
        const truss = new THREE.Mesh(trussGeo, trussMat);
        truss.position.set(x, ROOF_Y - 0.05, TENT_ROOF_Z);
        staticScenery.add(truss);
        const post = new THREE.Mesh(postGeo, trussMat);
        post.position.set(x, ROOF_Y / 2, TENT_BACK_Z);
        staticScenery.add(post);
    }

    stringLights(-16, 16, ROOF_Y - 1.6, -3, 10);
    stringLights(-16, 16, ROOF_Y - 1.2, 1, 10);

    for (const x of BANNER_XS) {
        const banner = new THREE.Mesh(bannerGeo, bannerMat);
        banner.position.set(x, ROOF_Y - 2.6, -5);
        staticScenery.add(banner);
    }
}
