#!/usr/bin/env node
// Frame cost of the game page in headless Chromium (software WebGL): time to the first rendered
// frame, draw calls and triangles per frame, the script time of one frame's work without rendering
// (tick) and of the render call's own side, the time of one completed rendering, and frames per
// second over a stretch of real time. Given the folders of other checkouts, it measures each of them
// in the same run (their own page and harness), so that before and after meet the same machine.
//
// Last, for each checkout, the allocations of the idle home view over a minute (--alloc seconds, 0 for
// none): V8's sampling heap profiler with the objects already collected counted in, as bytes per
// frame and the functions that allocated them (three.js unminified for that run, so that its names
// read).
//
//   node bench/page-frame.mjs [seconds=10] [WxH ...] [--tree DIR ...] [--alloc seconds=60]
//   node bench/page-frame.mjs 10 940x588 1920x1200 --tree /tmp/before --tree .
//
// Prints figures only; it never fails on them.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const trees = [];
const sizes = [];
let seconds = 10;
let allocSeconds = 60;
for (let i = 0; i < args.length; i++) {
    if (args[i] === '--tree') trees.push(path.resolve(args[++i]));
    else if (args[i] === '--alloc') allocSeconds = Number(args[++i]);
    else if (/^\d+x\d+$/.test(args[i])) sizes.push(args[i].split('x').map(Number));
    else seconds = Number(args[i]);
}
if (!trees.length) trees.push(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..'));
if (!sizes.length) sizes.push([940, 588]);

// Runs before the page's scripts: notes when the first frame has been rendered, and lets the page
// fit its render scale as it would for a player.
function watchFirstFrame() {
    window.__QUIRLO_TEST__.adaptiveRenderScale = true;
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) =>
        raf((t) => {
            cb(t);
            const hook = window.__QUIRLO_TEST__;
            if (window.__firstFrameMs === undefined && hook && hook.renderer && hook.renderer.info.render.frame > 0)
                window.__firstFrameMs = performance.now();
        });
}

// CPU time of every Chromium process on the machine so far (user and system, in ms): launch, page and
// GPU process together. Less swayed by the machine's load than the wall-clock time, as the way to the
// first frame is CPU-bound on a software rasteriser.
function chromiumCpuMs() {
    let ticks = 0;
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
            if (!/chrom/.test(stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')))) continue;
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            ticks += Number(fields[11]) + Number(fields[12]);
        } catch {
            // gone meanwhile
        }
    }
    return ticks * 10; // the kernel counts in ticks of 10 ms
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(tree, width, height) {
    const { openPage, closeBrowser } = await import(path.join(tree, 'tests/web/helpers/page.mjs'));
    const game = await openPage({ viewport: { width, height }, beforeGoto: (page) => page.addInitScript(watchFirstFrame) });
    const { page } = game;
    await page.waitForFunction(() => window.__firstFrameMs !== undefined, null, { timeout: 120000 });
    const firstFrameMs = await page.evaluate(() => window.__firstFrameMs);
    const cpuMs = chromiumCpuMs();
    const software = await page.evaluate(() => window.__QUIRLO_TEST__.softwareRenderer);
    const perFrame = await page.evaluate(() => {
        const { renderer } = window.__QUIRLO_TEST__;
        const { calls, triangles } = renderer.info.render;
        return { calls, triangles, programs: renderer.info.programs.length };
    });
    const timing = await page.evaluate(() => {
        const { renderer, scene, camera, tick } = window.__QUIRLO_TEST__;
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
        // The script's side of one rendering alone (the crowd's batches brought up to date, culling,
        // sorting, state and draw calls handed to the GPU process), the previous rendering completed
        // first: what the frame costs a machine with a real GPU, where the drawing itself is cheap.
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
        const whole = renderMs();
        const large = scene.children.filter((o) => o.isMesh && o.geometry.type === 'PlaneGeometry' && o.geometry.parameters.width >= 48);
        large.forEach((o) => (o.visible = false));
        const withoutLarge = renderMs();
        large.forEach((o) => (o.visible = true));
        renderer.render = render;
        return { work, submit, whole, withoutLarge };
    });
    const f0 = await page.evaluate(() => window.__QUIRLO_TEST__.renderer.info.render.frame);
    const t0 = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const f1 = await page.evaluate(() => window.__QUIRLO_TEST__.renderer.info.render.frame);
    const fps = (f1 - f0) / ((Date.now() - t0) / 1000);
    const ratio = await page.evaluate(() => window.__QUIRLO_TEST__.renderer.getPixelRatio());
    // Where the way to the first frame went: the page's own marks (a checkout without them shows none),
    // read last, as the browser reports a paint only once it has been presented.
    const stages = await page.evaluate(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        const paint = performance.getEntriesByName('first-paint')[0];
        return [
            ['document parsed', nav.domInteractive],
            ['first paint', paint ? paint.startTime : NaN],
            ...performance.getEntriesByType('mark').filter((m) => m.name.startsWith('quirlo:')).map((m) => [m.name.slice(7), m.startTime]),
        ]
            .filter(([, t]) => Number.isFinite(t))
            .sort((a, b) => a[1] - b[1]);
    });
    const errors = game.errors;
    await game.close();
    await closeBrowser();
    return { firstFrameMs, cpuMs, stages, software, perFrame, timing, fps, ratio, errors };
}

// One sampled allocation per this many bytes on average: fine enough for a few hundred bytes a frame.
const ALLOC_SAMPLING_BYTES = 512;

// The page as the tests build it, but readable (development build), so that the profile names its
// functions.
async function readablePage(tree) {
    const { buildPage } = await import(path.join(tree, 'tools/build-page.mjs'));
    const { TEST_HOOKS_ENTRY } = await import(path.join(tree, 'tests/web/helpers/page.mjs'));
    const dir = mkdtempSync(path.join(os.tmpdir(), 'page-frame-'));
    process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
    const { indexPath } = await buildPage(dir, { dev: true, extraEntries: [TEST_HOOKS_ENTRY] });
    return indexPath;
}

async function idleAllocations(tree, width, height) {
    const { openPage, closeBrowser } = await import(path.join(tree, 'tests/web/helpers/page.mjs'));
    const threeUnminified = path.join(tree, 'node_modules/three/build/three.js');
    const document = await readablePage(tree);
    const game = await openPage({
        viewport: { width, height },
        beforeGoto: async (page) => {
            // The render scale adapts as a player's page does, so the frame rate is the one played at.
            await page.addInitScript(() => (window.__QUIRLO_TEST__.adaptiveRenderScale = true));
            await page.route(/\/$/, (route) => route.fulfill({ path: document, contentType: 'text/html; charset=utf-8' }));
            await page.route('**/three.min.js', (route) => route.fulfill({ path: threeUnminified, contentType: 'text/javascript' }));
        },
    });
    const { page } = game;
    // Settle first: the first frames upload buffers and build caches once.
    await page.waitForTimeout(3000);
    const cdp = await game.context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const frame = () => page.evaluate(() => window.__QUIRLO_TEST__.renderer.info.render.frame);
    const f0 = await frame();
    await cdp.send('HeapProfiler.startSampling', {
        samplingInterval: ALLOC_SAMPLING_BYTES,
        includeObjectsCollectedByMajorGC: true,
        includeObjectsCollectedByMinorGC: true,
    });
    await page.waitForTimeout(allocSeconds * 1000);
    const { profile } = await cdp.send('HeapProfiler.stopSampling');
    const frames = (await frame()) - f0;
    await game.close();
    await closeBrowser();
    // The bench's own evaluations (reading the frame counter) allocate too; they are left out by name.
    const bySite = new Map();
    let total = 0;
    const walk = (node) => {
        const { functionName, url, lineNumber } = node.callFrame;
        if (node.selfSize > 0 && !url.startsWith('__playwright') && url !== '') {
            const file = url.split('/').pop().replace('three.min.js', 'three.js') || 'page';
            const site = `${functionName || '(anonymous)'} ${file}:${lineNumber + 1}`;
            bySite.set(site, (bySite.get(site) || 0) + node.selfSize);
            total += node.selfSize;
        }
        node.children.forEach(walk);
    };
    walk(profile.head);
    const sites = [...bySite].sort((a, b) => b[1] - a[1]).slice(0, 12);
    return { frames, total, sites };
}

console.log(`page-frame: headless Chromium with software WebGL, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
for (const [width, height] of sizes) {
    for (const tree of trees) {
        const r = await measure(tree, width, height);
        console.log(`${width}x${height}  ${tree}`);
        console.log(`  first rendered frame       ${r.firstFrameMs.toFixed(0)} ms after navigation start`);
        console.log(`    browser CPU time to it    ${r.cpuMs.toFixed(0)} ms, from its launch, all its processes`);
        console.log(`    on the way                ${r.stages.map(([name, t]) => `${name} ${t.toFixed(0)}`).join(', ')}`);
        if (r.software !== undefined) console.log(`  known software rasteriser  ${r.software ? 'yes' : 'no'}`);
        console.log(`  per frame                  ${r.perFrame.calls} draw calls, ${r.perFrame.triangles} triangles, ${r.perFrame.programs} shader programs`);
        console.log(`  tick without render       median ${(median(r.timing.work) * 1000).toFixed(0)} µs (batches of 100)`);
        console.log(`  render call, script side   median ${r.timing.submit.toFixed(2)} ms (handing the frame over, not drawing it)`);
        console.log(`  one render, completed      ${r.timing.whole.toFixed(1)} ms, ${r.timing.withoutLarge.toFixed(1)} ms without floor and roof`);
        console.log(`  frames per second          ${r.fps.toFixed(1)} over ${seconds} s (pixel ratio then ${r.ratio})`);
        if (r.errors.length) console.log('  page errors:', r.errors);
    }
}
if (allocSeconds > 0) {
    const [width, height] = sizes[0];
    for (const tree of trees) {
        const a = await idleAllocations(tree, width, height);
        console.log(`${width}x${height}  ${tree}: idle home view, ${allocSeconds} s, ${a.frames} frames`);
        console.log(`  allocated by the page       ${(a.total / Math.max(1, a.frames)).toFixed(0)} bytes per frame (${(a.total / 1024).toFixed(0)} KiB in all, sampled every ${ALLOC_SAMPLING_BYTES} bytes)`);
        for (const [site, bytes] of a.sites) console.log(`    ${(bytes / Math.max(1, a.frames)).toFixed(0).padStart(6)} B/frame  ${site}`);
    }
}
console.log(`load average after ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
