// A hidden view costs nothing: no frames, the game's clock and its timers stand still, nothing is
// sent to the plug-in; shown again, everything goes on from where it stood, without a reload.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

const frames = (page) => page.evaluate(() => window.__QUIRLO_TEST__.renderer.info.render.frame);

// The helper says when the editor's window is off screen; the editor says when it hides the view
// inside a window that stays up.
async function hiddenAndShownAgain(setter) {
    const game = await openPage();
    const { page } = game;
    await page.waitForFunction(() => window.__QUIRLO_TEST__.renderer.info.render.frame > 2);
    await game.clearEvents();

    const hidden = await page.evaluate(async (setter) => {
        const hook = window.__QUIRLO_TEST__;
        const fired = [];
        hook.setGameTimeout(() => fired.push('timer'), 100);
        const before = { clock: hook.gameNow(), frame: hook.renderer.info.render.frame };
        window[setter](false);
        await new Promise((resolve) => setTimeout(resolve, 700));
        const during = {
            frames: hook.renderer.info.render.frame - before.frame,
            fired: fired.length,
            paused: document.documentElement.classList.contains('view-hidden'),
        };
        window[setter](true);
        const clockMovedMs = hook.gameNow() - before.clock;
        for (let waited = 0; !fired.length && waited < 10000; waited += 20) await new Promise((resolve) => setTimeout(resolve, 20));
        return { during, clockMovedMs, firedAfter: fired.length };
    }, setter);
    // At most the frame already asked for before the view was hidden.
    assert.ok(hidden.during.frames <= 1, `${hidden.during.frames} frames drawn while hidden`);
    assert.deepEqual([hidden.during.fired, hidden.during.paused], [0, true]);
    assert.ok(hidden.clockMovedMs < 50, `the game's clock moved ${hidden.clockMovedMs} ms while hidden`);
    assert.equal(hidden.firedAfter, 1, 'the timer fires once the view is shown');

    const shownAt = await frames(page);
    await page.waitForFunction((n) => window.__QUIRLO_TEST__.renderer.info.render.frame > n + 2, shownAt);
    assert.deepEqual(await game.events(), [], 'nothing sent to the plug-in');
    assert.equal(game.requests.filter((url) => url.endsWith('/')).length, 1, 'no reload');
    assert.deepEqual(game.errors, []);
    await game.close();
}

for (const [who, setter] of [['the host', 'quirloSetShown'], ['the editor', 'quirloSetEditorShown']]) {
    test(`hidden by ${who}, the page draws nothing and its clock stands; shown again it goes on where it stood`, () =>
        hiddenAndShownAgain(setter));
}

test('a page that starts while the host hides it draws its first frame only once shown', async () => {
    const game = await openPage({ beforeGoto: (page) => page.addInitScript(() => (window.quirloShown = false)) });
    const { page } = game;
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await frames(page), 0);
    await page.evaluate(() => window.quirloSetShown(true));
    await page.waitForFunction(() => window.__QUIRLO_TEST__.renderer.info.render.frame > 2);
    assert.deepEqual(game.errors, []);
    await game.close();
});

// A closed editor switches the music off and keeps its page hidden for the next one, which shows it.
test('shown again, a page that had started the music asks for it once more, as it stands', async () => {
    const game = await openPage();
    const { page } = game;
    await page.waitForFunction(() => window.__QUIRLO_TEST__.renderer.info.render.frame > 2);
    await page.click('#muteBtn');
    await page.click('#muteBtn');
    const musicAfterShown = async () => {
        await page.evaluate(() => window.quirloSetEditorShown(false));
        await game.clearEvents();
        await page.evaluate(() => window.quirloSetEditorShown(true));
        return (await game.events('music')).map((e) => e.payload.on);
    };
    assert.deepEqual(await musicAfterShown(), [true]);
    await page.click('#muteBtn');
    assert.deepEqual(await musicAfterShown(), [false], 'muted, it stays off');
    assert.deepEqual(game.errors, []);
    await game.close();
});
