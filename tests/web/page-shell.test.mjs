// The page shell in Chromium: themes, the plug-in layout at the editor's sizes, fullscreen, the touch hint,
// the stage message when the 3D library is missing, and that the page talks to no other host.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, closeBrowser } from './helpers/page.mjs';
import { PAGE_SETTINGS } from '../../tools/build-page.mjs';

after(closeBrowser);

// Styles and the Setup section do not depend on the 3D view, which is slow to build in software rendering.
const NO_SCENE = { block: ['**/three.min.js'] };

const DARK_BG = '#14100b';
const LIGHT_BG = '#f3e9d2';

const rootToken = (page, name) =>
    page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

describe('themes and media preferences', () => {
    test('the system scheme decides unless data-theme overrides it', async () => {
        const cases = [
            [{ colorScheme: 'dark' }, DARK_BG],
            [{ colorScheme: 'light' }, LIGHT_BG],
            [{ colorScheme: 'dark', dataTheme: 'light' }, LIGHT_BG],
            [{ colorScheme: 'light', dataTheme: 'dark' }, DARK_BG],
        ];
        for (const [options, bg] of cases) {
            await withPage({ ...NO_SCENE, ...options }, async ({ page }) => {
                assert.equal(await rootToken(page, '--bg'), bg, JSON.stringify(options));
                // A second token: the dark column must switch as a whole, not just the background.
                const blue = await rootToken(page, '--blue');
                assert.equal(blue, bg === DARK_BG ? '#5c92d6' : '#1e4c8a', JSON.stringify(options));
            });
        }
    });

    test('reduced motion switches the result banner without transition, but PROST! still eases in', async () => {
        await withPage({ ...NO_SCENE, reducedMotion: 'reduce' }, async ({ page }) => {
            const durations = await page.evaluate(() =>
                ['#resultBanner', '#prostBanner'].map((s) => getComputedStyle(document.querySelector(s)).transitionDuration)
            );
            assert.deepEqual(durations, ['0s', '0.25s, 0.35s']);
        });
    });
});

// Where things stand, measured against the viewport, for the plug-in layout checks.
function measureLayout(page) {
    return page.evaluate(() => {
        const el = (s) => document.querySelector(s);
        const shown = (s) => getComputedStyle(el(s)).display !== 'none';
        const vp = el('#viewport').getBoundingClientRect();
        const mute = el('#muteBtn').getBoundingClientRect();
        const px = (s, prop) => getComputedStyle(el(s))[prop];
        return {
            viewport: [vp.left, vp.top, vp.width, vp.height],
            muteRight: Math.round(vp.right - mute.right),
            muteBottom: Math.round(vp.bottom - mute.bottom),
            muteSize: [mute.width, mute.height],
            shown: ['#fsBtn', '.fs-title', '.banner', '.footer-note'].filter(shown),
            creditsSize: px('#credits', 'fontSize'),
            instructionsSize: px('.instructions', 'fontSize'),
            labelSize: px('.ticket .label', 'fontSize'),
        };
    });
}

describe('plug-in layout', () => {
    const sizes = [
        // The editor's default web view: neither small-screen nor very-flat rules.
        { width: 940, height: 588, muteBottom: 12, muteSize: 34, credits: '30px', instructions: '12.5px', label: '11px' },
        // Its minimum: both the small-screen and the very-flat rules.
        { width: 700, height: 438, muteBottom: 8, muteSize: 30, credits: '16px', instructions: '9px', label: '8px' },
        // Narrow and tall: small-screen rules only.
        { width: 600, height: 800, muteBottom: 8, muteSize: 30, credits: '20px', instructions: '10px', label: '9px' },
    ];

    for (const s of sizes) {
        test(`at ${s.width} x ${s.height} the view fills the window, the mute button sits 12 from the right`, async () => {
            await withPage({ ...NO_SCENE, viewport: { width: s.width, height: s.height } }, async ({ page }) => {
                for (const mode of ['normal', 'pseudo-fullscreen']) {
                    if (mode !== 'normal') await page.evaluate(() => document.querySelector('.frame').classList.add('pseudo-fullscreen'));
                    const m = await measureLayout(page);
                    assert.deepEqual(m.viewport, [0, 0, s.width, s.height], mode);
                    assert.deepEqual(m.shown, [], `${mode}: banner, footer, fullscreen button and title stay hidden`);
                    assert.equal(m.muteRight, 12, mode);
                    assert.equal(m.muteBottom, s.muteBottom, mode);
                    assert.deepEqual(m.muteSize, [s.muteSize, s.muteSize], mode);
                    assert.deepEqual([m.creditsSize, m.instructionsSize, m.labelSize], [s.credits, s.instructions, s.label], mode);
                }
            });
        });
    }

    test('without the plug-in layer the page is a framed 16:10 view under a title', async () => {
        await withPage({ ...NO_SCENE, viewport: { width: 1100, height: 900 } }, async ({ page }) => {
            await page.evaluate(() => document.getElementById('plugin').remove());
            const m = await measureLayout(page);
            assert.deepEqual(m.shown, ['#fsBtn', '.banner', '.footer-note']);
            const [, , w, h] = m.viewport;
            assert.equal(w, 960, 'a 980 frame with 10 padding');
            assert.equal(h, 600);
            assert.equal(m.muteRight, 54);
        });
    });
});

// Replaces the browser's fullscreen request before any page script sees it.
const FULLSCREEN_REFUSALS = {
    'no request function': () => {
        Element.prototype.requestFullscreen = undefined;
        Element.prototype.webkitRequestFullscreen = undefined;
    },
    'a request that throws': () => {
        Element.prototype.requestFullscreen = function () {
            throw new TypeError('not allowed');
        };
    },
    'a request that is rejected': () => {
        Element.prototype.requestFullscreen = () => Promise.reject(new Error('denied'));
    },
};

const fsState = (page) =>
    page.evaluate(() => {
        const b = document.getElementById('fsBtn');
        return [document.querySelector('.frame').classList.contains('pseudo-fullscreen'), b.textContent, b.title, b.getAttribute('aria-label')];
    });

const NORMAL = [false, '\u26F6', 'Vollbild', 'Vollbild umschalten'];
const PSEUDO = [true, '\u2922', 'Vollbild verlassen', 'Vollbild umschalten'];

describe('fullscreen', () => {
    for (const [name, refuse] of Object.entries(FULLSCREEN_REFUSALS)) {
        test(`${name} gives pseudo-fullscreen, left by Escape or a second click`, async () => {
            await withPage({ beforeGoto: (page) => page.addInitScript(refuse) }, async ({ page, errors }) => {
                const clickFs = () => page.evaluate(() => document.getElementById('fsBtn').click());
                assert.deepEqual(await fsState(page), NORMAL);
                await clickFs();
                await page.waitForFunction(() => document.querySelector('.frame.pseudo-fullscreen'));
                assert.deepEqual(await fsState(page), PSEUDO);
                await page.keyboard.press('Escape');
                assert.deepEqual(await fsState(page), NORMAL);
                await page.keyboard.press('Escape');
                assert.deepEqual(await fsState(page), NORMAL, 'Escape in the normal layout changes nothing');
                await clickFs();
                await page.waitForFunction(() => document.querySelector('.frame.pseudo-fullscreen'));
                await clickFs();
                assert.deepEqual(await fsState(page), NORMAL);
                await page.waitForTimeout(100); // the delayed resize after each change must not fail
                assert.deepEqual(errors, []);
            });
        });
    }
});

// The free-standing layout (the fullscreen button shows) without the 3D view. Fullscreen changes are announced
// with a rendered frame, so a stand-in for the game's frame loop keeps frames coming.
function freeStandingWithFrames(page) {
    return page.evaluate(() => {
        document.getElementById('plugin').remove();
        document.getElementById('stageMsg').remove();
        (function tick() {
            requestAnimationFrame(tick);
        })();
    });
}

describe('real fullscreen in the free-standing page', () => {
    // A screen narrower than 16:10 keeps the picture's shape; a wider one is filled.
    const screens = [
        { width: 1100, height: 860, viewport: [1100, 687.5] },
        { width: 1280, height: 600, viewport: [1280, 600] },
    ];
    for (const s of screens) {
        test(`at ${s.width} x ${s.height} the button enters and leaves it, and the viewport is ${s.viewport.join(' x ')}`, async () => {
            await withPage({ ...NO_SCENE, viewport: { width: s.width, height: s.height } }, async ({ page, errors }) => {
                await freeStandingWithFrames(page);
                await page.click('#fsBtn');
                await page.waitForFunction(() => document.getElementById('fsBtn').textContent === '\u2922');
                const inside = await page.evaluate(() => {
                    const r = document.getElementById('viewport').getBoundingClientRect();
                    const b = document.getElementById('fsBtn');
                    return [!!document.fullscreenElement, b.title, [r.width, r.height], getComputedStyle(document.querySelector('.fs-title')).display];
                });
                assert.deepEqual(inside, [true, 'Vollbild verlassen', s.viewport, 'block']);
                assert.equal((await fsState(page))[0], false, 'real fullscreen does not set the pseudo class');

                await page.click('#fsBtn');
                await page.waitForFunction(() => document.getElementById('fsBtn').textContent === '\u26F6');
                assert.equal(await page.evaluate(() => !!document.fullscreenElement), false);
                assert.deepEqual(await fsState(page), NORMAL);
                assert.deepEqual(errors, []);
            });
        });
    }
});

describe('touch devices', () => {
    const PHONE_UA =
        'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36';
    const PHONE = { hasTouch: true, isMobile: true, userAgent: PHONE_UA, viewport: { width: 844, height: 390 } };
    const cases = [
        ['a desktop with a mouse', {}, 'Zieh die Maus', false],
        ['a phone', { ...PHONE, juce: false }, 'Swipe', true],
        // The plug-in's window is the frame: a touch screen there never takes the screen.
        ['a touch screen inside the plug-in', PHONE, 'Swipe', false],
    ];
    for (const [name, options, firstWords, pseudo] of cases) {
        if (pseudo)
            test(`${name}: the first tap goes truly fullscreen on top; the button then leaves one layer at a time`, async () => {
                await withPage({ ...NO_SCENE, ...options }, async ({ page, errors }) => {
                    await freeStandingWithFrames(page);
                    const layers = () =>
                        page.evaluate(() => [!!document.fullscreenElement, document.querySelector('.frame').classList.contains('pseudo-fullscreen')]);
                    assert.deepEqual(await layers(), [false, true]);
                    await page.tap('#viewport');
                    await page.waitForFunction(() => !!document.fullscreenElement);
                    assert.deepEqual(await layers(), [true, true]);
                    await page.tap('#fsBtn');
                    await page.waitForFunction(() => !document.fullscreenElement);
                    assert.deepEqual(await layers(), [false, true]);
                    await page.tap('#fsBtn');
                    assert.deepEqual(await layers(), [false, false]);
                    assert.deepEqual(errors, []);
                });
            });
        test(`${name}: "${firstWords}" instructions${pseudo ? ', starting in pseudo-fullscreen' : ''}`, async () => {
            await withPage({ ...NO_SCENE, ...options }, async ({ page }) => {
                const [text, bold, isPseudo] = await page.evaluate(() => {
                    const el = document.querySelector('.instructions');
                    return [el.textContent, el.querySelector('b').textContent, document.querySelector('.frame').classList.contains('pseudo-fullscreen')];
                });
                assert.equal(text, `${firstWords} zügig nach rechts über den Tisch, um das Bierglas zu werfen. Timing entscheidet!`);
                assert.equal(bold, 'zügig nach rechts');
                assert.equal(isPseudo, pseudo);
                if (!pseudo && options.hasTouch) {
                    await page.tap('#viewport');
                    await page.waitForTimeout(200);
                    assert.equal(await page.evaluate(() => !!document.fullscreenElement), false, 'a tap stays in the window');
                }
            });
        });
    }
});

describe('stage message', () => {
    test('without three.min.js: the panel explains, no canvas, and the host never hears of the game', async () => {
        await withPage({ block: ['**/three.min.js'], clock: true }, async ({ page, events, errors, origin }) => {
            const panel = await page.evaluate(() => {
                const el = document.getElementById('stageMsg');
                return {
                    inViewport: el.parentElement.id,
                    shown: !el.hidden && getComputedStyle(el).display !== 'none',
                    title: el.querySelector('strong').textContent,
                    lines: [...el.querySelectorAll('span')].map((s) => s.textContent),
                    canvases: document.querySelectorAll('#viewport canvas').length,
                    credits: document.getElementById('credits').textContent,
                };
            });
            assert.deepEqual(panel, {
                inViewport: 'viewport',
                shown: true,
                title: '3D-Bibliothek nicht geladen',
                lines: [
                    'Die Datei three.min.js konnte nicht geladen werden.',
                    `Meist blockiert ein Werbe- oder Skriptblocker den Zugriff auf ${new URL(origin).host}.`,
                    'Seite ohne Blocker neu laden.',
                ],
                canvases: 0,
                credits: '0',
            });
            await page.clock.runFor(3500);
            await page.evaluate(() => window.quirloRestart && window.quirloRestart());
            await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
            await page.clock.runFor(1500);
            assert.deepEqual(await events('state'), []);
            assert.deepEqual(errors, []);
        });
    });

    test('a second message replaces the first in the same panel, and hiding hides it', async () => {
        await withPage(NO_SCENE, async ({ page, hook }) => {
            await hook('showStageMessage', 'Erst', ['eins', 'zwei']);
            await hook('showStageMessage', 'Einen Moment', ['Die 3D-Anzeige wird neu aufgebaut.']);
            const read = () =>
                page.evaluate(() =>
                    [...document.querySelectorAll('.stage-msg')].map((el) => [el.textContent, getComputedStyle(el).display])
                );
            assert.deepEqual(await read(), [['Einen MomentDie 3D-Anzeige wird neu aufgebaut.', 'flex']]);
            await hook('hideStageMessage');
            assert.deepEqual(await read(), [['Einen MomentDie 3D-Anzeige wird neu aufgebaut.', 'none']]);
        });
    });
});

test('the page asks no host but its own and the highscore server, neither at load nor in play', async () => {
    const highscoreOrigin = new URL(PAGE_SETTINGS.HIGHSCORE_API).origin;
    await withPage({}, async ({ page, origin, requests }) => {
        await page.waitForTimeout(500);
        await page.mouse.move(300, 400);
        await page.mouse.down();
        await page.mouse.move(700, 400, { steps: 5 });
        await page.mouse.up();
        await page.waitForTimeout(1500);
        assert.ok(requests.length >= 2, 'the page and its library were requested');
        const allowed = [`${origin}/`, `${highscoreOrigin}/`, 'data:'];
        assert.deepEqual(requests.filter((url) => !allowed.some((prefix) => url.startsWith(prefix))), []);
    });
});
