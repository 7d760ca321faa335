// The scene and its camera. The tent's colour follows the system's colour scheme as it is when the
// page loads; the page's own colours follow later switches, the tent is not rebuilt for them.

function prefersDarkScheme() {
    return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
}

const tentColor = new THREE.Color(prefersDarkScheme() ? TENT_COLOR_DARK : TENT_COLOR_LIGHT);
const scene = new THREE.Scene();
scene.background = tentColor;
scene.fog = new THREE.Fog(tentColor.getHex(), FOG_NEAR, FOG_FAR);

const camera = new THREE.PerspectiveCamera(BASE_FOV, DESIGN_ASPECT, 0.1, 100);
camera.position.copy(CAMERA_HOME.pos);
camera.lookAt(CAMERA_HOME.look);
