#!/usr/bin/env node
// Frame cost of the game page in headless Chromium (software WebGL): time to the first rendered
// frame, draw calls and triangles per frame, the JS time of one frame's work without rendering,
// the time of one rendering, and frames per second over a stretch of real time, with the whole
// scene and with the crowd hidden (to show what the figures' draw calls cost).
//
//   node bench/page-frame.mjs [seconds=10] [width=940] [height=588]
//
// Prints figures only; it never fails on them.
import { openPage, closeBrowser } from '../tests/web/helpers/page.mjs';

const seconds = Number(process.argv[2] || 10);
const width = Number(process.argv[3] || 940);
const height = Number(process.argv[4] || 588);

// Runs before the page's scripts: notes when the first frame has been rendered.
function watchFirstFrame() {
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) =>
        raf((t) => {
            cb(t);
            const hook = window.__QUIRLO_TEST__;
            if (window.__firstFrameMs === undefined && hook && hook.renderer && hook.renderer.info.render.frame > 0)
                window.__firstFrameMs = performance.now();
        });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const game = await openPage({ viewport: { width, height }, beforeGoto: (page) => page.addInitScript(watchFirstFrame) });
const { page } = game;
await page.waitForFunction(() => window.__firstFrameMs !== undefined, null, { timeout: 60000 });
const firstFrameMs = await page.evaluate(() => window.__firstFrameMs);
// The library arrives before the game script runs; from there to the first frame is building the
// scene and the first rendering.
const libraryMs = await page.evaluate(() => {
    const lib = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/three.min.js'));
    return lib ? lib.responseEnd : NaN;
});

const perFrame = await page.evaluate(() => {
    const { renderer } = window.__QUIRLO_TEST__;
    const { calls, triangles, lines } = renderer.info.render;
    return {
        calls,
        triangles,
        lines,
        geometries: renderer.info.memory.geometries,
        textures: renderer.info.memory.textures,
        programs: renderer.info.programs.length,
    };
});

// The frame's work alone, then single renderings brought to completion (a one-pixel read waits for
// them), of the whole scene and without the figures or the two large surfaces, to show where the
// time goes: draw calls (figures) or fill (floor and roof).
const timing = await page.evaluate(() => {
    const { renderer, scene, camera, tick, crowdFigures, thrower, catcher } = window.__QUIRLO_TEST__;
    const gl = renderer.getContext();
    const pixel = new Uint8Array(4);
    const render = renderer.render.bind(renderer);
    renderer.render = () => {};
    // The page's clock is coarse (0.1 ms), so frames are timed in batches.
    const work = [];
    for (let batch = 0; batch < 20; batch++) {
        const t0 = performance.now();
        for (let i = 0; i < 100; i++) tick(1 / 60);
        work.push((performance.now() - t0) / 100);
    }
    const renderMs = () => {
        render(scene, camera);
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        const t0 = performance.now();
        for (let i = 0; i < 5; i++) {
            render(scene, camera);
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        }
        return (performance.now() - t0) / 5;
    };
    // The script's side of one rendering alone (culling, sorting, state and draw calls handed to the
    // GPU process), with the previous rendering completed first: what the draw calls cost a real GPU's
    // machine, where the drawing itself is cheap.
    const submitMs = () => {
        const xs = [];
        for (let i = 0; i < 9; i++) {
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
            const t0 = performance.now();
            render(scene, camera);
            xs.push(performance.now() - t0);
        }
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        return xs.sort((a, b) => a - b)[4];
    };
    const submit = submitMs();
    const figures = [...crowdFigures, thrower, catcher];
    const large = scene.children.filter((o) => o.isMesh && o.geometry.type === 'PlaneGeometry' && o.geometry.parameters.width >= 48);
    const whole = renderMs();
    figures.forEach((f) => (f.visible = false));
    const withoutFigures = renderMs();
    const callsWithoutFigures = renderer.info.render.calls;
    figures.forEach((f) => (f.visible = true));
    large.forEach((o) => (o.visible = false));
    const withoutLarge = renderMs();
    large.forEach((o) => (o.visible = true));
    renderer.render = render;
    return { work, submit, whole, withoutFigures, callsWithoutFigures, withoutLarge };
});

async function framesPerSecond(s) {
    const f0 = await page.evaluate(() => window.__QUIRLO_TEST__.renderer.info.render.frame);
    const t0 = Date.now();
    await page.waitForTimeout(s * 1000);
    const f1 = await page.evaluate(() => window.__QUIRLO_TEST__.renderer.info.render.frame);
    return (f1 - f0) / ((Date.now() - t0) / 1000);
}

const fps = await framesPerSecond(seconds);

console.log(`page-frame at ${width}x${height}, headless Chromium with software WebGL`);
console.log(`  three.min.js received      ${libraryMs.toFixed(0)} ms after navigation start`);
console.log(`  first rendered frame       ${firstFrameMs.toFixed(0)} ms after navigation start`);
console.log(`  per frame                  ${perFrame.calls} draw calls, ${perFrame.triangles} triangles, ${perFrame.lines} lines`);
console.log(`  resident                   ${perFrame.geometries} geometries, ${perFrame.textures} textures, ${perFrame.programs} shader programs`);
console.log(`  frame work without render  median ${(median(timing.work) * 1000).toFixed(1)} µs (batches of 100)`);
console.log(`  one render, script's side  median ${timing.submit.toFixed(1)} ms (handing the frame over, not drawing it)`);
console.log(`  one render, completed      ${timing.whole.toFixed(1)} ms`);
console.log(`    without the figures      ${timing.withoutFigures.toFixed(1)} ms (${timing.callsWithoutFigures} draw calls)`);
console.log(`    without floor and roof   ${timing.withoutLarge.toFixed(1)} ms`);
console.log(`  frames per second          ${fps.toFixed(1)} over ${seconds} s`);
if (game.errors.length) console.log('  page errors:', game.errors);
await game.close();
await closeBrowser();
