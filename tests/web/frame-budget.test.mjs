// What keeps the game quick on a weak machine and the same on a slow one: the draw calls of the home
// view, the crowd drawn by its batches exactly where its figures stand, and a drag that throws alike
// at 60 and at 2 frames per second.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, closeBrowser, claimGpu } from './helpers/page.mjs';

after(closeBrowser);

// Far above what the home view needs, far below what it took when each guest's part was drawn alone.
const HOME_VIEW_DRAW_CALL_CEILING = 150;

test('the home view takes few draw calls, and the crowd batches draw every part where its figure has it', async () => {
    const game = await openPage({ clock: true });
    await game.page.clock.runFor(500);
    const seen = await game.page.evaluate(() => {
        const { renderer, scene, crowdFigures, tick } = window.__QUIRLO_TEST__;
        // A guest keels over and another hides his mug: the batches follow the graph.
        crowdFigures[3].rotation.x = 1.2;
        crowdFigures[0].traverse((o) => {
            if (o.isMesh && o.geometry.type === 'SphereGeometry') o.visible = false;
        });
        tick(0);
        const batches = scene.children.filter((o) => o.isInstancedMesh);
        const at = (batch, i) => batch.instanceMatrix.array.slice(i * 16, i * 16 + 16).join();
        const shown = (o) => {
            for (; o; o = o.parent) if (!o.visible) return false;
            return true;
        };
        const misplaced = [];
        let parts = 0;
        for (const fig of crowdFigures) {
            fig.traverse((o) => {
                if (!o.isMesh) return;
                parts++;
                const matrix = Float32Array.from(o.matrixWorld.elements).join();
                const drawn = batches.some((b) => {
                    if (b.geometry !== o.geometry) return false;
                    for (let i = 0; i < b.count; i++) if (at(b, i) === matrix) return true;
                    return false;
                });
                if (drawn !== shown(o)) misplaced.push(`${fig.seed} ${o.geometry.type} ${drawn}`);
            });
        }
        return { calls: renderer.info.render.calls, parts, batches: batches.length, misplaced };
    });
    assert.ok(seen.calls <= HOME_VIEW_DRAW_CALL_CEILING, `${seen.calls} draw calls at the home view`);
    assert.ok(seen.parts > 500 && seen.batches < 60, `${seen.parts} parts in ${seen.batches} batches`);
    assert.deepEqual(seen.misplaced, []);
    assert.deepEqual(game.errors, []);
    await game.close();
});

// A GPU by name that turns out too slow: the page must trade its multisampled context for a plain
// one in place, and go on drawing the same scene without a word about a lost picture.
test('a slow machine that claimed a GPU gets a plain context in place of the multisampled one', async () => {
    const game = await openPage({
        beforeGoto: claimGpu,
    });
    const seen = await game.page.evaluate(async () => {
        const hook = window.__QUIRLO_TEST__;
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        await frame();
        const before = { canvas: hook.renderer.domElement, calls: hook.renderer.info.render.calls };
        const multisampledBefore = hook.renderer.getContextAttributes().antialias;
        // Two windows of frames at 10 per second: the sharp textures go, then the multisampling. The
        // scale adapts only here: on a busy machine the page's own slow frames would have given up the
        // multisampling before the test looked.
        hook.setAdaptiveRenderScale(true);
        for (let i = 0; i < 25; i++) hook.fitRenderScale(100);
        hook.setAdaptiveRenderScale(false);
        await frame();
        const canvases = document.querySelectorAll('#viewport canvas');
        return {
            software: hook.softwareRenderer,
            multisampled: [multisampledBefore, hook.renderer.getContextAttributes().antialias],
            replaced: hook.renderer.domElement !== before.canvas && !before.canvas.isConnected,
            canvases: canvases.length,
            inViewport: canvases[0] === hook.renderer.domElement,
            calls: [before.calls, hook.renderer.info.render.calls],
            contextLost: hook.isContextLost(),
            stageMessage: (document.getElementById('stageMsg') || { hidden: true }).hidden ? '' : document.getElementById('stageMsg').textContent,
        };
    });
    assert.deepEqual(seen, {
        software: false,
        multisampled: [true, false],
        replaced: true,
        canvases: 1,
        inViewport: true,
        calls: [seen.calls[0], seen.calls[0]],
        contextLost: false,
        stageMessage: '',
    });
    assert.deepEqual(game.errors, []);
    await game.close();
});

// One drag as the mouse made it: pressed, then six moves 23 px and 10 ms apart (2.3 px/ms), each
// stamped with the time it happened, then released.
async function stampedDrag(page, cdp, { together }) {
    const box = await page.locator('#viewport').boundingBox();
    const y = box.y + box.height * 0.6;
    const x0 = box.x + 60;
    const startS = Date.now() / 1000;
    const mouse = (type, x, s) =>
        cdp.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1, timestamp: s });
    await mouse('mouseMoved', x0, startS - 0.02);
    await mouse('mousePressed', x0, startS);
    const moves = [1, 2, 3, 4, 5, 6].map((i) => () => mouse('mouseMoved', x0 + 23 * i, startS + 0.01 * i));
    // All at once, the page busy: the browser hands them over late, in bunches.
    if (together) await Promise.all(moves.map((move) => move()));
    else for (const move of moves) await move();
    await mouse('mouseReleased', x0 + 23 * 6, startS + 0.07);
    return (await page.evaluate(() => window.__QUIRLO_TEST__.game().pendingThrowV0));
}

test('the same drag throws alike at 60 and at 2 frames per second', async () => {
    const game = await openPage({ viewport: { width: 480, height: 300 } });
    const { page } = game;
    await page.waitForFunction(() => window.__QUIRLO_TEST__.renderer && window.__QUIRLO_TEST__.renderer.info.render.frame > 2);
    const cdp = await page.context().newCDPSession(page);

    const quick = await stampedDrag(page, cdp, { together: false });
    await game.hook('restartGame');
    // Every frame now takes half a second of the page's time.
    await page.evaluate(() => {
        const busy = () => {
            const start = performance.now();
            while (performance.now() - start < 480);
            window.__slowFrames = (window.__slowFrames || 0) + 1;
            requestAnimationFrame(busy);
        };
        requestAnimationFrame(busy);
    });
    await page.waitForFunction(() => window.__slowFrames >= 2);
    const slow = await stampedDrag(page, cdp, { together: true });

    assert.ok(Math.abs(quick - 7.59) < 0.02, `a quick page launched at ${quick}`);
    assert.ok(Math.abs(slow - quick) <= 0.01 * quick, `${slow} at 2 fps against ${quick} at 60 fps`);
    assert.deepEqual(game.errors, []);
    await game.close();
});

// Runs before the page's scripts: notes what the view holds once the document is parsed (what the
// first paint can show) and when the scene is finished.
function watchBuild() {
    const seen = (window.__build = {});
    document.addEventListener('DOMContentLoaded', () => {
        const view = document.getElementById('viewport');
        const msg = document.getElementById('stageMsg');
        const canvas = view.querySelector('canvas');
        seen.parsed = {
            message: msg && !msg.hidden ? msg.textContent : null,
            ground: getComputedStyle(view).backgroundColor,
            canvasShown: !!canvas && getComputedStyle(canvas).visibility !== 'hidden',
            crowd: window.__QUIRLO_TEST__.crowdFigures ? window.__QUIRLO_TEST__.crowdFigures.length : 0,
        };
    });
    new MutationObserver(() => {
        const view = document.getElementById('viewport');
        if (view && !seen.builtAt && seen.parsed && !view.classList.contains('building')) seen.builtAt = performance.now();
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
}

test('the shell and the line that the tent is being built are painted before the scene stands', async () => {
    const game = await openPage({ beforeGoto: (page) => page.addInitScript(watchBuild) });
    const { page } = game;
    await page.waitForFunction(() => document.getElementById('viewport').classList.contains('drawn'), null, { timeout: 60000 });
    const seen = await page.evaluate(() => ({
        ...window.__build,
        firstPaint: performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint').startTime,
        message: document.getElementById('stageMsg').hidden,
        canvasShown: getComputedStyle(document.querySelector('#viewport canvas')).visibility,
    }));
    assert.deepEqual(seen.parsed, { message: 'Das Zelt wird aufgebaut …', ground: 'rgb(36, 22, 8)', canvasShown: false, crowd: 0 });
    assert.ok(seen.firstPaint < seen.builtAt, `first paint at ${seen.firstPaint} ms, the scene stood at ${seen.builtAt} ms`);
    assert.deepEqual([seen.message, seen.canvasShown], [true, 'visible'], 'the first frame replaced the line');
    assert.deepEqual(game.errors, []);
    await game.close();
});
