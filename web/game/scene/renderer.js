// The WebGL renderer, the loss and return of its context, and the fitting of picture and camera to
// the viewport.

import { THREE } from '../three.js';
import { viewport } from '../ui/elements.js';
import { hideStageMessage, showStageMessage } from '../ui/stage-message.js';
import { adaptiveRenderScale, newRenderScale, renderScaleSettled, stepRenderScale } from '../play/render-scale.js';
import { MAX_PIXEL_RATIO, fieldOfViewFor } from './dimensions.js';
import { setSharpTextures } from './textures.js';
import { camera, scene } from './stage.js';

// Software rasterisers by the names browsers give them (Chromium's SwiftShader, Mesa's llvmpipe and
// softpipe, Windows' WARP, Apple's). A browser that hides the name (WebKit says "Apple GPU") is
// taken for a GPU, and the render scale finds out by the frame times.
const SOFTWARE_RENDERER = /swiftshader|llvmpipe|softpipe|basic render driver|software/i;

// What three.js would ask for, without multisampling.
const PLAIN_CONTEXT = {
    alpha: false,
    depth: true,
    stencil: true,
    antialias: false,
    premultipliedAlpha: true,
    preserveDrawingBuffer: false,
    powerPreference: 'default',
    failIfMajorPerformanceCaveat: false,
};

function rendererName(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
}

function plainContext() {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2', PLAIN_CONTEXT) || canvas.getContext('webgl', PLAIN_CONTEXT);
    return gl && { canvas, context: gl };
}

// A GPU gets 4x multisampling; a software rasteriser draws every sample itself, so there the plain
// context asked for to learn its name is kept.
function createRenderer() {
    try {
        const plain = plainContext();
        if (plain && SOFTWARE_RENDERER.test(rendererName(plain.context)))
            return { renderer: new THREE.WebGLRenderer(plain), software: true };
        plain?.context.getExtension('WEBGL_lose_context')?.loseContext();
        return { renderer: new THREE.WebGLRenderer({ antialias: true }), software: false };
    } catch (e) {
        return null;
    }
}

export let renderer = null;
export let softwareRenderer = false;
let multisampled = false;
let renderScale = null;
// While true the frame loop neither works nor renders.
export let contextLost = false;

// Opens the 3D view (its canvas joins the viewport with the first frame); false, with the reason
// shown in the picture, when the browser gives no WebGL.
export function buildRenderer() {
    const created = createRenderer();
    if (!created) {
        showStageMessage('3D-Darstellung nicht möglich', [
            'Der Browser konnte kein WebGL-Fenster öffnen.',
            'Meist hilft: Tab neu laden, andere 3D-Seiten schließen,',
            'oder in den Browsereinstellungen die Hardwarebeschleunigung einschalten.',
        ]);
        return false;
    }
    ({ renderer, software: softwareRenderer } = created);
    multisampled = !softwareRenderer;
    // A high-density screen renders at most four times the pixels of its CSS size. Without the
    // adaptive scale (tests comparing pictures) the buffer has its full size everywhere.
    renderScale = newRenderScale(Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO), {
        software: softwareRenderer && adaptiveRenderScale,
    });
    setSharpTextures(renderScale.sharpTextures);
    renderer.setPixelRatio(renderScale.ratio);
    watchContext(renderer.domElement);
    window.addEventListener('resize', resize);
    return true;
}

function watchContext(canvas) {
    canvas.addEventListener('webglcontextlost', (e) => {
        // A context given up on purpose (see dropMultisampling) stays lost.
        if (canvas !== renderer.domElement) return;
        // Without this the browser would not give the context back.
        e.preventDefault();
        contextLost = true;
        showStageMessage('Einen Moment', ['Die 3D-Anzeige wird neu aufgebaut.']);
    });
    canvas.addEventListener('webglcontextrestored', () => {
        contextLost = false;
        hideStageMessage();
        // The viewport may have changed size while the picture was gone.
        resize();
    });
}

// Multisampling is fixed with the context, so giving it up takes a new one in the old one's place.
// The new canvas draws the scene once before it takes the old one's place, so that the view never
// shows a canvas that has not drawn yet (black, for a second on a slow machine, while the new
// context compiles its shaders and uploads the scene's buffers and textures).
function dropMultisampling() {
    const plain = plainContext();
    if (!plain) return;
    const old = renderer;
    renderer = new THREE.WebGLRenderer(plain);
    multisampled = false;
    renderer.setPixelRatio(old.getPixelRatio());
    watchContext(plain.canvas);
    resize();
    compileScene();
    renderer.render(scene, camera);
    old.domElement.replaceWith(plain.canvas);
    old.dispose();
    old.forceContextLoss();
}

let afterResize = () => {};

// fn runs after each new size of the drawing buffer, which empties it: the frame loop, which draws
// slowly at rest, draws the next frame at once.
export function onResize(fn) {
    afterResize = fn;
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
    afterResize();
}

// Every shader the scene needs, compiled before the first frame rather than in the middle of play.
export function compileScene() {
    renderer.compile(scene, camera);
}

// Whether the drawing buffer's size fits the machine; always, without the adaptive scale.
export function renderScaleFound() {
    return !adaptiveRenderScale || !renderScale || renderScaleSettled(renderScale);
}

// Once per frame with the time since the last one: draws fewer pixels while the machine cannot keep
// up, and more again once it can. A new pixel ratio resizes the drawing buffer, which empties it, so
// the scene is drawn again at once: the view is never shown an empty buffer.
export function fitRenderScale(frameMs) {
    if (!adaptiveRenderScale) return;
    const ratio = stepRenderScale(renderScale, frameMs);
    if (multisampled && !renderScale.multisampling) dropMultisampling();
    if (ratio !== renderer.getPixelRatio()) {
        renderer.setPixelRatio(ratio);
        renderer.render(scene, camera);
    }
    setSharpTextures(renderScale.sharpTextures);
}
