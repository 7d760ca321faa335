// Patterns drawn once on small canvases and repeated over their surfaces: planks, tent stripes and
// the blue-and-white check of cloth and banners.

import { THREE } from '../three.js';

const CHECK_BLUE = '#1e4c8a';
const CHECK_WHITE = '#fbf5e6';
const TEXTURE_ANISOTROPY = 4;

function paintCanvas(size, paint) {
    const canvas = document.createElement('canvas');
    canvas.width = size;
    canvas.height = size;
    paint(canvas.getContext('2d'), size);
    return canvas;
}

// The textures seen at a grazing angle (floor and cloth), filtered anisotropically while the
// machine can afford it.
const sharpenedTextures = [];
let sharpTextures = true;

function repeatingTexture(canvas, repeatX, repeatY, { sharpened = false } = {}) {
    const tex = new THREE.CanvasTexture(canvas);
    tex.wrapS = THREE.RepeatWrapping;
    tex.wrapT = THREE.RepeatWrapping;
    tex.repeat.set(repeatX, repeatY);
    if (sharpened) {
        tex.anisotropy = sharpTextures ? TEXTURE_ANISOTROPY : 1;
        sharpenedTextures.push(tex);
    }
    return tex;
}

// A software rasteriser takes several samples per pixel for anisotropic filtering, which made the
// floor alone cost more than the rest of the frame there. The filtering is set when a texture is
// uploaded, hence the upload again.
export function setSharpTextures(on) {
    if (on === sharpTextures) return;
    sharpTextures = on;
    for (const tex of sharpenedTextures) {
        tex.anisotropy = on ? TEXTURE_ANISOTROPY : 1;
        tex.needsUpdate = true;
    }
}

// Nine planks in two shades of the base wood, a dark seam along each top and faint grain streaks.
// The streaks are unseeded, so the floor differs slightly on every load.
export function plankTexture() {
    const PLANKS = 9;
    const STREAKS_PER_PLANK = 14;
    const canvas = paintCanvas(512, (ctx, size) => {
        const plankH = size / PLANKS;
        for (let i = 0; i < PLANKS; i++) {
            const top = i * plankH;
            ctx.fillStyle = i % 2 === 0 ? '#66462a' : '#583c24';
            ctx.fillRect(0, top, size, plankH);
            ctx.fillStyle = 'rgba(0,0,0,0.35)';
            ctx.fillRect(0, top, size, 2);
            ctx.fillStyle = 'rgba(255,255,255,0.04)';
            for (let k = 0; k < STREAKS_PER_PLANK; k++) {
                const length = 20 + Math.random() * 40;
                const y = top + 2 + Math.random() * (plankH - 4);
                ctx.fillRect(Math.random() * size, y, length, 1);
            }
        }
    });
    return repeatingTexture(canvas, 10, 10, { sharpened: true });
}

export function stripeTexture(colorA, colorB, stripes) {
    const canvas = paintCanvas(256, (ctx, size) => {
        const w = size / stripes;
        for (let i = 0; i < stripes; i++) {
            ctx.fillStyle = i % 2 === 0 ? colorA : colorB;
            ctx.fillRect(i * w, 0, w, size);
        }
    });
    return repeatingTexture(canvas, 6, 1);
}

function paintChecks(ctx, size, cells) {
    const cell = size / cells;
    for (let i = 0; i < cells; i++) {
        for (let j = 0; j < cells; j++) {
            ctx.fillStyle = (i + j) % 2 === 0 ? CHECK_BLUE : CHECK_WHITE;
            ctx.fillRect(i * cell, j * cell, cell, cell);
        }
    }
}

export function checkerTexture() {
    const canvas = paintCanvas(512, (ctx, size) => paintChecks(ctx, size, 10));
    return repeatingTexture(canvas, 7, 1.6, { sharpened: true });
}

export function checkerTextureForBanner() {
    return new THREE.CanvasTexture(paintCanvas(128, (ctx, size) => paintChecks(ctx, size, 4)));
}
