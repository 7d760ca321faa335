// One whole throw, from a real mouse drag to the saved state the host receives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

test('a drag at the sweet spot lands a hit, is scored, applauded and saved', async () => {
    const game = await openPage({ clock: true, viewport: { width: 480, height: 300 } });
    const { page } = game;
    const box = await page.locator('#viewport').boundingBox();
    const y = box.y + box.height * 0.6;
    await page.mouse.move(box.x + 60, y);
    await page.mouse.down();
    for (let i = 1; i <= 6; ++i) {
        await page.clock.fastForward(10);
        await page.mouse.move(box.x + 60 + 23 * i, y);
    }
    await page.mouse.up();
    await game.clearEvents();

    // Frame by frame at the largest physics step, until the verdict.
    let state = 'idle';
    for (let frame = 0; frame < 200 && state !== 'result'; ++frame) {
        await page.clock.fastForward(50);
        state = (await game.hook('game')).state;
    }
    assert.equal(state, 'result');
    assert.equal(await page.locator('#credits').textContent(), '20');
    assert.equal(await page.locator('#throwCount').textContent(), '1 Wurf');
    assert.equal(await page.locator('#resultBanner > span:first-child').textContent(), 'Volltreffer!');
    assert.equal(await page.locator('#resultCredits').textContent(), '+20 Credits');
    assert.deepEqual((await game.events('sfx')).map((e) => e.payload), [{ key: 'applaus', vol: 0.95 }]);

    await page.clock.fastForward(1000);
    const saved = (await game.events('state')).map((e) => JSON.parse(e.payload.json));
    assert.equal(saved.length, 1);
    assert.equal(saved[0].credits, 20);
    assert.equal(saved[0].throwCount, 1);
    assert.deepEqual(game.errors, []);
    await game.close();
});
