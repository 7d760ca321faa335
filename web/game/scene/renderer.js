// The WebGL renderer, the loss and return of its context, and the fitting of picture and camera to
// the viewport.

import { THREE } from '../three.js';
import { viewport } from '../ui/elements.js';
import { hideStageMessage, showStageMessage } from '../ui/stage-message.js';
import { adaptiveRenderScale, newRenderScale, stepRenderScale } from '../play/render-scale.js';
import { MAX_PIXEL_RATIO, fieldOfViewFor } from './dimensions.js';
import { camera, scene } from './stage.js';

function createRenderer() {
    try {
        return new THREE.WebGLRenderer({ antialias: true });
    } catch (e) {
        return null;
    }
}

export let renderer = null;
let renderScale = null;
// While true the frame loop neither works nor renders.
export let contextLost = false;

// Puts the 3D view into the viewport; false, with the reason shown in the picture, when the
// browser gives no WebGL.
export function buildRenderer() {
    renderer = createRenderer();
    if (!renderer) {
        showStageMessage('3D-Darstellung nicht möglich', [
            'Der Browser konnte kein WebGL-Fenster öffnen.',
            'Meist hilft: Tab neu laden, andere 3D-Seiten schließen,',
            'oder in den Browsereinstellungen die Hardwarebeschleunigung einschalten.',
        ]);
        return false;
    }
    // A high-density screen renders at most four times the pixels of its CSS size.
    renderScale = newRenderScale(Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO));
    renderer.setPixelRatio(renderScale.maxRatio);
    viewport.appendChild(renderer.domElement);

    renderer.domElement.addEventListener('webglcontextlost', (e) => {
        // Without this the browser would not give the context back.
        e.preventDefault();
        contextLost = true;
        showStageMessage('Einen Moment', ['Die 3D-Anzeige wird neu aufgebaut.']);
    });
    renderer.domElement.addEventListener('webglcontextrestored', () => {
        contextLost = false;
        hideStageMessage();
        // The viewport may have changed size while the picture was gone.
        resize();
    });
    window.addEventListener('resize', resize);
    return true;
}

// Fits the drawing buffer and the camera to the viewport. The canvas's CSS size stays with the
// stylesheet (100 % of the viewport).
export function resize() {
    const w = viewport.clientWidth;
    const h = viewport.clientHeight;
    // A viewport laid out to nothing (hidden, collapsed) keeps the last good picture.
    if (!(w > 0 && h > 0)) return;
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.fov = fieldOfViewFor(camera.aspect);
    camera.updateProjectionMatrix();
}

// Every shader the scene needs, compiled before the first frame rather than in the middle of play.
export function compileScene() {
    renderer.compile(scene, camera);
}

// Once per frame with the time since the last one: draws fewer pixels while the machine cannot keep
// up, and more again once it can.
export function fitRenderScale(frameMs) {
    if (!adaptiveRenderScale) return;
    const ratio = stepRenderScale(renderScale, frameMs);
    if (ratio !== renderer.getPixelRatio()) renderer.setPixelRatio(ratio);
}
