#!/usr/bin/env node
// How the home view's picture differs between the ways the page may draw it, in headless Chromium:
// the page of another checkout (--tree, e.g. before a change) against this one as a GPU draws it
// (4x multisampling, anisotropic floor and cloth), and this one as a software rasteriser draws it
// (neither; the drawing buffer's smaller start aside). Every picture at the full drawing-buffer size, the clock paused and the floor's grain
// from the same seed, read back from the drawing buffer. Prints the share of pixels that differ at
// all and beyond 2 % per channel.
//
//   node bench/software-picture.mjs [--tree DIR] [WxH=940x588]
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const here = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const other = args.includes('--tree') ? path.resolve(args[args.indexOf('--tree') + 1]) : null;
const [width, height] = (args.find((a) => /^\d+x\d+$/.test(a)) || '940x588').split('x').map(Number);

// Before the page's scripts: a fixed seed for the floor's grain, and, for the GPU's way, a renderer
// name that is no software rasteriser's.
function prepare(asGpu) {
    let seed = 12345;
    Math.random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    if (!asGpu) return;
    for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
        const getParameter = proto.getParameter;
        proto.getParameter = function (name) {
            return name === 0x9246 ? 'Test GPU' : getParameter.call(this, name);
        };
    }
}

async function picture(tree, asGpu) {
    const { openPage, closeBrowser } = await import(path.join(tree, 'tests/web/helpers/page.mjs'));
    const game = await openPage({ viewport: { width, height }, clock: { time: '2026-06-01T18:00:00Z' }, beforeGoto: (page) => page.addInitScript(prepare, asGpu) });
    await game.page.clock.runFor(500);
    const shot = await game.page.evaluate((plainTextures) => {
        const { renderer, scene, camera, setSharpTextures, tick } = window.__QUIRLO_TEST__;
        // The tests keep the full size and the sharp textures; the software path starts without them.
        if (plainTextures && setSharpTextures) setSharpTextures(false);
        // Every moving thing posed at the paused clock's time, whenever the page last drew a frame
        // (at rest it draws only a few a second).
        if (tick) tick(0);
        renderer.render(scene, camera);
        const gl = renderer.getContext();
        const w = gl.drawingBufferWidth;
        const h = gl.drawingBufferHeight;
        const pixels = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        let text = '';
        for (let i = 0; i < pixels.length; i += 0x8000) text += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
        return { w, h, multisampled: gl.getContextAttributes().antialias, data: btoa(text) };
    }, !asGpu);
    await game.close();
    await closeBrowser();
    return { ...shot, data: Buffer.from(shot.data, 'base64') };
}

function compare(a, b) {
    if (a.w !== b.w || a.h !== b.h) return `sizes differ: ${a.w}x${a.h} and ${b.w}x${b.h}`;
    let any = 0;
    let beyond = 0;
    for (let i = 0; i < a.data.length; i += 4) {
        let most = 0;
        for (let c = 0; c < 3; c++) most = Math.max(most, Math.abs(a.data[i + c] - b.data[i + c]));
        if (most > 0) any++;
        if (most > 0.02 * 255) beyond++;
    }
    const n = a.w * a.h;
    const share = (k) => `${k} (${((100 * k) / n).toFixed(2)} %)`;
    return `${share(any)} of ${n} pixels differ, ${share(beyond)} beyond 2 %`;
}

const gpu = await picture(here, true);
const software = await picture(here, false);
console.log(`${width}x${height}, drawn ${gpu.multisampled ? '' : 'not '}multisampled as by a GPU, ${software.multisampled ? '' : 'not '}multisampled as by software`);
if (other) console.log(`  ${other} against this checkout as a GPU draws it: ${compare(await picture(other, true), gpu)}`);
console.log(`  this checkout, a GPU's way against a software rasteriser's: ${compare(gpu, software)}`);
