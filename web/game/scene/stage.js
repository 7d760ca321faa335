// The scene and its camera. The tent's colour follows the system's colour scheme as it is when the
// page loads; the page's own colours follow later switches, the tent is not rebuilt for them.

import { THREE } from '../three.js';
import {
    BASE_FOV,
    CAMERA_HOME,
    DESIGN_ASPECT,
    FOG_FAR,
    FOG_NEAR,
    TENT_COLOR_DARK,
    TENT_COLOR_LIGHT,
} from './dimensions.js';

function prefersDarkScheme() {
    return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
}

export const scene = new THREE.Scene();
export const camera = new THREE.PerspectiveCamera(BASE_FOV, DESIGN_ASPECT, 0.1, 100);

export function buildStage() {
    const tentColor = new THREE.Color(prefersDarkScheme() ? TENT_COLOR_DARK : TENT_COLOR_LIGHT);
    scene.background = tentColor;
    scene.fog = new THREE.Fog(tentColor.getHex(), FOG_NEAR, FOG_FAR);
    cameraHome();
}

// Exactly home, not merely close: the home framing is what the throw is aimed by.
export function cameraHome() {
    camera.position.copy(CAMERA_HOME.pos);
    camera.lookAt(CAMERA_HOME.look);
}
