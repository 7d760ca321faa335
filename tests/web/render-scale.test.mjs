// The render scale's decisions from frame times alone: down a step at a time while frames are late
// (the sharp textures first, then the multisampling, then the ratio), never below half the CSS size,
// up again after a calm stretch in the reverse order (multisampling stays off), and less eager after a
// failed raise. In the page: whatever the scale changes, the view is never shown a canvas that has
// not drawn.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, closeBrowser, claimGpu } from './helpers/page.mjs';
import {
    CALM_WINDOWS_BEFORE_RAISE,
    RENDER_SCALE_MIN_RATIO,
    newRenderScale,
    renderScaleSettled,
    stepRenderScale,
} from '../../web/game/play/render-scale.js';

// Feeds frames of frameMs each until the given number of windows has been judged; returns the
// ratio after each of them.
function run(s, windows, frameMs) {
    const ratios = [];
    while (ratios.length < windows) {
        const before = s.windowMs;
        const ratio = stepRenderScale(s, frameMs);
        if (s.windowMs < before + frameMs / 2) ratios.push(ratio);
    }
    return ratios;
}

test('frames on time keep the full ratio; one hitch a second changes nothing', () => {
    for (const maxRatio of [1, 2]) {
        const s = newRenderScale(maxRatio);
        assert.deepEqual(new Set(run(s, 10, 1000 / 60)), new Set([maxRatio]));
        for (let second = 0; second < 10; second++) {
            stepRenderScale(s, 120);
            run(s, 1, 1000 / 60);
        }
        assert.equal(s.ratio, maxRatio);
        assert.equal(s.sharpTextures, true);
    }
});

const refinements = (s) => [s.sharpTextures, s.multisampling];

test('slow frames give up the sharp textures, then the multisampling, then lower the ratio one step per window down to half the CSS size', () => {
    for (const [maxRatio, frameMs, ratios] of [
        [1, 500, [0.75, 0.5, 0.5, 0.5]], // 2 fps
        [1, 40, [0.75, 0.5, 0.5, 0.5]], // 25 fps
        [2, 1000 / 30, [1.75, 1.5, 1.25, 1, 0.75, 0.5, 0.5]],
    ]) {
        const s = newRenderScale(maxRatio);
        const at = `${frameMs} ms at ${maxRatio}`;
        assert.deepEqual([run(s, 1, frameMs), refinements(s)], [[maxRatio], [false, true]], at);
        assert.deepEqual([run(s, 1, frameMs), refinements(s)], [[maxRatio], [false, false]], at);
        assert.deepEqual(run(s, ratios.length, frameMs), ratios, at);
        assert.equal(Math.min(...run(s, 60, frameMs)), RENDER_SCALE_MIN_RATIO);
        assert.deepEqual(refinements(s), [false, false], at);
    }
});

test('a known software rasteriser starts a step down without the refinements and rises from there when it can, multisampling aside', () => {
    for (const [maxRatio, startRatio] of [
        [1, 0.75],
        [2, 1.75],
        [0.5, 0.5],
    ]) {
        const s = newRenderScale(maxRatio, { software: true });
        assert.deepEqual([s.ratio, ...refinements(s)], [startRatio, false, false], `at ${maxRatio}`);
        run(s, 40, 1000 / 60);
        assert.deepEqual([s.ratio, ...refinements(s)], [maxRatio, true, false], `at ${maxRatio}`);
    }
});

// Until it has, the page draws at the full rate even at rest.
test('the scale has found the machine after two windows, once a window was on time or no step down is left', () => {
    const cases = [
        { frameMs: 1000 / 60, settledAfter: [false, true, true], what: 'on time' },
        { frameMs: 40, settledAfter: [false, false, false, true, true], what: 'slow: four steps down to the floor' },
    ];
    for (const { frameMs, settledAfter, what } of cases) {
        const s = newRenderScale(1);
        assert.equal(renderScaleSettled(s), false, `${what}: before any window`);
        const settled = settledAfter.map(() => (run(s, 1, frameMs), renderScaleSettled(s)));
        assert.deepEqual(settled, settledAfter, what);
    }
    // Slow again later, a step down is taken at the full rate.
    const s = newRenderScale(1);
    run(s, 3, 1000 / 60);
    run(s, 1, 40);
    assert.equal(renderScaleSettled(s), false, 'a slow window with steps left');
});

test('a pause is no slow frame', () => {
    const s = newRenderScale(1);
    for (let i = 0; i < 5; i++) stepRenderScale(s, 60_000);
    run(s, 2, 1000 / 60);
    assert.equal(s.ratio, 1);
});

test('after a calm stretch the ratio rises again; a raise taken back soon makes the next try wait twice as long', () => {
    const s = newRenderScale(1);
    run(s, 4, 100);
    assert.deepEqual([s.ratio, ...refinements(s)], [0.5, false, false]);
    // Calm at the low ratio: one step up after the calm windows.
    const calm = run(s, CALM_WINDOWS_BEFORE_RAISE, 1000 / 60);
    assert.deepEqual(calm, [0.5, 0.5, 0.5, 0.75]);
    // Too much at 0.75: back down, and the next try waits 8 windows.
    assert.deepEqual(run(s, 1, 100), [0.5]);
    const again = run(s, 2 * CALM_WINDOWS_BEFORE_RAISE, 1000 / 60);
    assert.deepEqual(again, [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.75]);
    // Holding there: on up to the full ratio, the sharp textures last.
    run(s, 8, 1000 / 60);
    assert.deepEqual([s.ratio, ...refinements(s)], [1, false, false]);
    run(s, 8, 1000 / 60);
    assert.deepEqual([s.ratio, ...refinements(s)], [1, true, false]);
});

after(closeBrowser);

// Runs in the page: steps the render scale with slow frames (as the frame loop does after a frame)
// until it has given up the multisampling and lowered the ratio twice. Right after each change, before
// the browser can show anything, it reads what the canvas in the view holds: a buffer that has been
// resized or a context that is new holds nothing until the scene is drawn into it again.
function stepDownAndLook() {
    const hook = window.__QUIRLO_TEST__;
    // Adapting from here on only: a busy test machine would otherwise have made the page step down by
    // itself before the test looks.
    hook.setAdaptiveRenderScale(true);
    const filled = (canvas) => {
        const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
        const [w, h] = [gl.drawingBufferWidth, gl.drawingBufferHeight];
        const pixels = new Uint8Array(w * h * 4);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        let lit = 0;
        for (let i = 0; i < pixels.length; i += 4 * 97) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 0) lit++;
        return lit / (pixels.length / (4 * 97));
    };
    const changes = [];
    let canvas = hook.renderer.domElement;
    let ratio = hook.renderer.getPixelRatio();
    for (let frame = 0; frame < 60 && changes.length < 3; frame++) {
        hook.fitRenderScale(100);
        const shown = document.querySelector('#viewport canvas');
        const kind = shown !== canvas ? 'new context' : hook.renderer.getPixelRatio() !== ratio ? 'new ratio' : null;
        if (!kind) continue;
        changes.push({ kind, inView: shown === hook.renderer.domElement, lit: filled(shown) > 0.9 });
        canvas = shown;
        ratio = hook.renderer.getPixelRatio();
    }
    hook.setAdaptiveRenderScale(false);
    return changes;
}

test('giving up multisampling and lowering the ratio never show a canvas that has not drawn', async () => {
    const game = await openPage({
        // A GPU by name, so that the page starts multisampled.
        beforeGoto: claimGpu,
    });
    await game.page.waitForFunction(() => window.__QUIRLO_TEST__.renderer.info.render.frame > 2);
    const changes = await game.page.evaluate(stepDownAndLook);
    assert.deepEqual(changes, [
        { kind: 'new context', inView: true, lit: true },
        { kind: 'new ratio', inView: true, lit: true },
        { kind: 'new ratio', inView: true, lit: true },
    ]);
    assert.deepEqual(game.errors, []);
    await game.close();
});
