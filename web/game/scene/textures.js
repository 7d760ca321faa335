// Patterns painted once into small images and repeated over their surfaces: planks, tent stripes and
// the blue-and-white check of cloth and banners.

import { THREE } from '../three.js';
import { fillRect, newPixelImage } from './pixel-image.js';

const CHECK_BLUE = 0x1e4c8a;
const CHECK_WHITE = 0xfbf5e6;
const TEXTURE_ANISOTROPY = 4;

// A texture filtered and mipmapped as a canvas texture is.
function paintedTexture(size, paint) {
    const image = newPixelImage(size);
    paint(image, size);
    const tex = new THREE.DataTexture(image.data, size, size, THREE.RGBAFormat);
    tex.magFilter = THREE.LinearFilter;
    tex.minFilter = THREE.LinearMipmapLinearFilter;
    tex.generateMipmaps = true;
    tex.needsUpdate = true;
    return tex;
}

// The textures seen at a grazing angle (floor and cloth), filtered anisotropically while the
// machine can afford it.
const sharpenedTextures = [];
let sharpTextures = true;

function repeatingTexture(tex, repeatX, repeatY, { sharpened = false } = {}) {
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
    const tex = paintedTexture(512, (image, size) => {
        const plankH = size / PLANKS;
        for (let i = 0; i < PLANKS; i++) {
            const top = i * plankH;
            fillRect(image, 0, top, size, plankH, i % 2 === 0 ? 0x66462a : 0x583c24);
            fillRect(image, 0, top, size, 2, 0x000000, 0.35);
            for (let k = 0; k < STREAKS_PER_PLANK; k++) {
                const length = 20 + Math.random() * 40;
                const y = top + 2 + Math.random() * (plankH - 4);
                fillRect(image, Math.random() * size, y, length, 1, 0xffffff, 0.04);
            }
        }
    });
    return repeatingTexture(tex, 10, 10, { sharpened: true });
}

// colorA, colorB: 0xrrggbb.
export function stripeTexture(colorA, colorB, stripes) {
    const tex = paintedTexture(256, (image, size) => {
        const w = size / stripes;
        for (let i = 0; i < stripes; i++) fillRect(image, i * w, 0, w, size, i % 2 === 0 ? colorA : colorB);
    });
    return repeatingTexture(tex, 6, 1);
}

function paintChecks(image, size, cells) {
    const cell = size / cells;
    for (let i = 0; i < cells; i++) {
        for (let j = 0; j < cells; j++) {
            fillRect(image, i * cell, j * cell, cell, cell, (i + j) % 2 === 0 ? CHECK_BLUE : CHECK_WHITE);
        }
    }
}

export function checkerTexture() {
    const tex = paintedTexture(512, (image, size) => paintChecks(image, size, 10));
    return repeatingTexture(tex, 7, 1.6, { sharpened: true });
}

export function checkerTextureForBanner() {
    return paintedTexture(128, (image, size) => paintChecks(image, size, 4));
}
