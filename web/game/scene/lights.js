// Warm tent light: a sky/ground fill, a low sun from the front left, an orange back fill and the
// glow of the two lamp strings. Nothing casts shadows.

import { THREE } from '../three.js';
import { scene } from './stage.js';

export function buildLights() {
    const hemi = new THREE.HemisphereLight(0xffdcac, 0x3a2814, 0.85);
    scene.add(hemi);

    // Directional lights aim at their default target, the origin.
    const sun = new THREE.DirectionalLight(0xffe0b0, 1.05);
    sun.position.set(-6, 9, 6);
    scene.add(sun);

    const fill = new THREE.DirectionalLight(0xffb066, 0.5);
    fill.position.set(6, 4, -4);
    scene.add(fill);

    const lampGlow = new THREE.PointLight(0xffcf82, 1.1, 26, 2);
    lampGlow.position.set(0.5, 5, 2);
    scene.add(lampGlow);

    const lampGlow2 = new THREE.PointLight(0xffcf82, 0.7, 22, 2);
    lampGlow2.position.set(0.5, 4.5, -4);
    scene.add(lampGlow2);
}
