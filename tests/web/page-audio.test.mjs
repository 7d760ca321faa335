// Page audio: when the page asks the host for music and effects. Most cases load the page without the 3D
// library (the audio handlers come before the library check, and building the scene in software is slow);
// the restored muted game needs the whole game.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

const NO_SCENE = { block: ['**/three.min.js'] };

// The page without its 3D view, and without the panel that then covers the buttons.
function withoutScene(fn) {
    return withPage(NO_SCENE, async (game) => {
        await game.hook('hideStageMessage');
        return fn(game);
    });
}
const MUSIC_ON = { id: 'music', payload: { on: true, vol: 0.9 } };
const MUSIC_OFF = { id: 'music', payload: { on: false, vol: 0.9 } };

const muteButton = (page) =>
    page.evaluate(() => {
        const b = document.getElementById('muteBtn');
        return [b.textContent, b.title, b.getAttribute('aria-label')];
    });

describe('music start', () => {
    test('the first click sends one music-on; later presses, clicks and keys send nothing', async () => {
        await withoutScene(async ({ page, events }) => {
            assert.deepEqual(await events(), []);
            await page.mouse.click(200, 200);
            await page.mouse.click(300, 250);
            await page.keyboard.press('Space');
            assert.deepEqual(await events(), [MUSIC_ON]);
        });
    });

    test('a key press alone counts as the first interaction', async () => {
        await withoutScene(async ({ page, events }) => {
            await page.keyboard.press('a');
            assert.deepEqual(await events(), [MUSIC_ON]);
        });
    });
});

describe('mute button', () => {
    test('a first press switches the music on and straight off, and leaves the sound muted', async () => {
        await withoutScene(async ({ page, events }) => {
            assert.deepEqual(await muteButton(page), ['\u{1F50A}', 'Ton stumm schalten', 'Ton stumm schalten']);
            await page.click('#muteBtn');
            assert.deepEqual(await events(), [MUSIC_ON, MUSIC_OFF]);
            assert.deepEqual(await muteButton(page), ['\u{1F507}', 'Ton einschalten', 'Ton stumm schalten']);

            await page.mouse.click(200, 200);
            assert.equal((await events()).length, 2, 'a click while muted does not start the music');

            await page.click('#muteBtn');
            assert.deepEqual((await events()).slice(2), [MUSIC_ON]);
            assert.deepEqual(await muteButton(page), ['\u{1F50A}', 'Ton stumm schalten', 'Ton stumm schalten']);
        });
    });
});

describe('effects', () => {
    test('each known key goes out with its volume; unknown keys and anything while muted do not', async () => {
        await withoutScene(async ({ page, events, clearEvents, hook }) => {
            for (const key of ['applaus', 'glasbruch', 'gulp', 'musik', 'boing', 'toString']) await hook('playSfx', key);
            assert.deepEqual(await events('sfx'), [
                { id: 'sfx', payload: { key: 'applaus', vol: 0.95 } },
                { id: 'sfx', payload: { key: 'glasbruch', vol: 0.95 } },
                { id: 'sfx', payload: { key: 'gulp', vol: 0.6 } },
            ]);

            await page.click('#muteBtn');
            await clearEvents();
            for (const key of ['applaus', 'glasbruch', 'gulp']) await hook('playSfx', key);
            assert.deepEqual(await events(), []);
        });
    });
});

test('a restored muted game stays silent on the first click until the player unmutes', async () => {
    const saved = '{"credits":40,"throwCount":3,"nextTier":200,"muted":true,"first":"","last":"","contest":false}';
    await withPage({ savedState: saved }, async ({ page, events, errors }) => {
        assert.deepEqual(await muteButton(page), ['\u{1F507}', 'Ton einschalten', 'Ton stumm schalten']);
        assert.equal(JSON.parse((await events('state'))[0].payload.json).muted, true);
        await page.mouse.click(200, 200);
        assert.deepEqual(await events('music'), []);
        await page.click('#muteBtn');
        assert.deepEqual(await events('music'), [MUSIC_ON]);
        assert.deepEqual(errors, []);
    });
});
