// The referee and the throw input in the page: real mouse events, a paused clock that runs only
// when told, and the physics played out through the test hook where a test is about the rules.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

const HIT_SPEED = 7.6;
// A small view keeps the software-rendered frames cheap; the clock runs only when told.
const OPEN = { clock: true, viewport: { width: 480, height: 300 } };
const text = (game, sel) => game.page.locator(sel).textContent();
const hasClass = (game, sel, cls) => game.page.locator(sel).evaluate((el, c) => el.classList.contains(c), cls);

// A drag across the view: starts at x0 (pixels from the view's left edge), then one movement per
// step of { dx, dt } (pixels, milliseconds before the move). Returns the page-space y used.
async function drag(game, x0, steps, { release = true, holdMs = 0 } = {}) {
    const box = await game.page.locator('#viewport').boundingBox();
    const y = box.y + box.height * 0.6;
    let x = box.x + x0;
    await game.page.mouse.move(x, y);
    await game.page.mouse.down();
    for (const { dx, dt } of steps) {
        await game.page.clock.fastForward(dt);
        x += dx;
        await game.page.mouse.move(x, y);
    }
    if (holdMs) await game.page.clock.fastForward(holdMs);
    if (release) await game.page.mouse.up();
    return y;
}

const moves = (count, dx, dt) => Array.from({ length: count }, () => ({ dx, dt }));

test('drags that are no throw put the arm back; a flick, or a fast move held still, throws with its speed', async () => {
    const game = await openPage(OPEN);
    const cases = [
        { name: 'a click', x0: 100, steps: [], v0: null },
        { name: 'a leftward drag', x0: 400, steps: moves(8, -30, 10), v0: null },
        { name: 'four pixels over the last five movements', x0: 100, steps: moves(4, 1, 10), v0: null },
        { name: 'a slow drag ending in a flick', x0: 60, steps: [...moves(10, 5, 20), ...moves(5, 30, 10)], v0: 9.9 },
        { name: 'a fast drag ending slowly', x0: 60, steps: [...moves(6, 30, 10), ...moves(6, 2, 20)], v0: 0.33 },
        { name: 'fast, then held still before the release', x0: 60, steps: moves(6, 23, 10), holdMs: 600, v0: 7.59 },
    ];
    for (const c of cases) {
        await game.hook('restartGame');
        await drag(game, c.x0, c.steps, { release: false, holdMs: c.holdMs });
        const during = await game.hook('game');
        if (c.steps.length) assert.notEqual(during.arm, 0, `${c.name}: the arm follows the drag`);
        await game.page.mouse.up();
        const g = await game.hook('game');
        if (c.v0 === null) {
            assert.equal(g.pendingThrowV0, null, c.name);
            assert.equal(g.armAnimActive, false, c.name);
            assert.equal(g.arm, 0, `${c.name}: arm back at rest`);
        } else {
            assert.ok(Math.abs(g.pendingThrowV0 - c.v0) < 1e-6, `${c.name}: ${g.pendingThrowV0}`);
            assert.equal(g.armAnimActive, true);
        }
    }
    assert.deepEqual(game.errors, []);
    await game.close();
});

test('the hand shoves the glass off: 2.3 px/ms gives 7.59 and a 54.2 % fill inside the sweet spot', async () => {
    const game = await openPage(OPEN);
    const band = await game.page.locator('#sweetspot').evaluate((el) => [parseFloat(el.style.left), parseFloat(el.style.width)]);
    assert.ok(Math.abs(band[0] - 52.16) < 0.01 && Math.abs(band[1] - 6.52) < 0.01, String(band));

    await drag(game, 100, moves(6, 23, 10));
    let g = await game.hook('game');
    assert.ok(Math.abs(g.pendingThrowV0 - 7.59) < 1e-6);
    assert.equal(g.state, 'idle', 'released, but the hand has not reached the glass yet');
    assert.equal((await game.hook('glasses')).find((x) => x.current).gmode, 'rest');

    await game.page.clock.fastForward(120);
    g = await game.hook('game');
    assert.equal(g.state, 'rolling');
    assert.equal(g.pendingThrowV0, null);
    const current = (await game.hook('glasses')).find((x) => x.current);
    assert.equal(current.gmode, 'slide');
    assert.ok(current.gv > 7 && current.gv <= 7.59);
    assert.ok(await hasClass(game, '#swingMeter', 'show'));
    const fill = await game.page.locator('#swingFill').evaluate((el) => parseFloat(el.style.width));
    assert.ok(Math.abs(fill - 54.2) < 0.05 && fill > band[0] && fill < band[0] + band[1], String(fill));
    assert.equal(await text(game, '#throwCount'), '0 Würfe', 'the count goes up at the verdict, not at the release');

    await game.page.clock.fastForward(700);
    g = await game.hook('game');
    assert.equal(g.armAnimActive, false);
    assert.equal(g.arm, 0);
    assert.equal(g.lean, 0);
    await game.close();
});

test('a mouse drag released outside the view still throws; presses outside it start nothing', async () => {
    const game = await openPage(OPEN);
    // Shrink the view inside the window so that there is an outside to reach.
    await game.page.addStyleTag({ content: '#viewport, .frame { position: absolute !important; width: 400px !important; height: 250px !important; }' });
    const box = await game.page.locator('#viewport').boundingBox();
    const y = await drag(game, 300, moves(6, 40, 10), { release: false });
    const pointerX = box.x + 300 + 6 * 40;
    assert.ok(pointerX > box.x + box.width, 'the pointer left the view');
    await game.page.mouse.up();
    assert.ok(Math.abs((await game.hook('game')).pendingThrowV0 - 13.2) < 1e-6);

    await game.hook('restartGame');
    await game.page.mouse.move(box.x + box.width + 20, y);
    await game.page.mouse.down();
    await game.page.mouse.move(box.x + box.width + 200, y);
    await game.page.mouse.up();
    assert.equal((await game.hook('game')).dragging, false);
    assert.equal((await game.hook('game')).pendingThrowV0, null);
    await game.close();
});

test('presses are ignored while rolling, during a result or a tour, with the highscore form up and after Game Over', async () => {
    const game = await openPage(OPEN);
    const blockers = {
        'a rolling glass': () => game.hook('launch', 5),
        'a result': () => game.hook('rollThrow', 2),
        'a camera tour': () => game.hook('setCameraTouring', true),
        // The entry form: a panel showing only a list is dismissed by the press itself (on pointerdown,
        // before the mousedown reaches the view), so that press may start a throw.
        'the highscore form': () => game.page.evaluate(() => {
            document.getElementById('hsForm').hidden = false;
            document.getElementById('hsLayer').classList.add('show');
        }),
        'Game Over': async () => {
            for (const x of [-3, -2, -1, 0, 1, 2]) await game.hook('standGlass', x);
            assert.equal(await game.hook('checkGameOver'), true);
        },
    };
    for (const [name, block] of Object.entries(blockers)) {
        await game.hook('restartGame');
        await block();
        const before = await game.hook('game');
        await drag(game, 100, moves(6, 23, 10));
        const g = await game.hook('game');
        assert.equal(g.dragging, false, name);
        assert.equal(g.pendingThrowV0, null, name);
        assert.equal(g.armAnimActive, false, name);
        assert.equal(g.arm, before.arm, `${name}: the arm does not follow`);
        await game.hook('setCameraTouring', false);
        await game.page.evaluate(() => {
            document.getElementById('hsForm').hidden = true;
            document.getElementById('hsLayer').classList.remove('show');
        });
    }
    // Once the blockers are gone, the same drag throws.
    await game.hook('restartGame');
    await drag(game, 100, moves(6, 23, 10));
    assert.ok((await game.hook('game')).pendingThrowV0 > 7);
    await game.close();
});

test('ten hits in ten throws reach the first tier with nine throws recorded', async () => {
    const game = await openPage(OPEN);
    for (let i = 0; i < 10; ++i) {
        assert.equal(await game.hook('rollThrow', HIT_SPEED), 'result');
        if (i < 9) await game.page.clock.fastForward(3100);
    }
    assert.equal(await text(game, '#credits'), '200');
    assert.equal(await text(game, '#throwCount'), '10 Würfe');
    let g = await game.hook('game');
    assert.deepEqual([g.pendingTier, g.throwsAtWin, g.nextTier, g.hsPending], [200, 9, 400, true]);
    assert.equal(await text(game, '#resultBanner'), 'Volltreffer!+20 Credits');
    assert.equal(await text(game, '#resultCredits'), '+20 Credits');
    assert.equal(await hasClass(game, '#resultBanner', 'miss'), false);

    // A game restored at 380 credits with tier 200 passed records tier 400 on its next hit.
    await game.hook('restartGame');
    await game.hook('setState', { credits: 380, throwCount: 19, nextTier: 400 });
    await game.hook('rollThrow', HIT_SPEED);
    g = await game.hook('game');
    assert.deepEqual([g.credits, g.pendingTier, g.throwsAtWin, g.nextTier], [400, 400, 19, 600]);
    await game.close();
});

test('five abandoned glasses keep the game going; the sixth ends it once the result is over', async () => {
    const game = await openPage(OPEN);
    const overShown = () => hasClass(game, '#overLayer', 'show');

    // A hit first: the pool hands the drunk glass out again as the next current glass, and it
    // must not be taken off the table when a later result ends.
    await game.hook('rollThrow', HIT_SPEED);
    await game.page.clock.fastForward(3100);

    // Nobody left to drink: weak throws stay on the table.
    await game.hook('downFrontRow');
    for (const x of [0, 1, 2, 3]) await game.hook('standGlass', x);
    assert.equal(await game.hook('rollThrow', 1.5), 'result');
    assert.equal(await text(game, '#resultBanner'), 'Zu schwach!Keiner mehr da - sie bleibt stehen');
    assert.equal(await hasClass(game, '#resultBanner', 'miss'), true);
    await game.page.clock.fastForward(1600);
    assert.equal(await game.hook('strandedGlasses'), 5);
    assert.equal(await overShown(), false);
    assert.equal((await game.hook('game')).state, 'idle');

    await game.hook('rollThrow', 2.5);
    assert.equal(await game.hook('strandedGlasses'), 6);
    assert.equal(await overShown(), false, 'not before the result is over');
    await game.page.clock.fastForward(1600);
    assert.equal(await overShown(), true);
    assert.equal(
        await text(game, '#overSub'),
        '6 Maß stehen auf dem Tisch und keiner trinkt sie mehr aus. Du hast 20 Credits in 3 Würfen geschafft.'
    );
    assert.equal((await game.hook('game')).gameOver, true);

    // With guests on their feet, the sixth glass is drunk before the count is taken.
    await game.hook('restartGame');
    assert.equal(await overShown(), false);
    for (const x of [-2, 0, 1, 2, 3]) await game.hook('standGlass', x);
    await game.hook('rollThrow', 1.5);
    assert.equal(await text(game, '#resultBanner'), 'Zu schwach!Der Nachbar trinkt sie aus');
    await game.page.clock.fastForward(7000);
    assert.equal((await game.hook('game')).state, 'result', 'a rescue holds the result for 7.1 s');
    await game.page.clock.fastForward(100);
    assert.equal(await game.hook('strandedGlasses'), 5);
    assert.equal(await overShown(), false);
    await game.close();
});

test('a miss over the edge: the fallen glass is retired and a fresh one stands ready', async () => {
    const game = await openPage(OPEN);
    await game.clearEvents();
    assert.equal(await game.hook('rollThrow', 9), 'result');
    assert.equal(await text(game, '#resultBanner'), 'Drüber hinweg!+0 Credits');
    const glasses = await game.hook('glasses');
    assert.deepEqual(glasses.filter((g) => g.gmode !== 'gone').map((g) => [g.gmode, g.gx, g.current]), [['rest', -6.4, true]]);
    assert.deepEqual((await game.events('sfx')).map((e) => e.payload), [{ key: 'glasbruch', vol: 0.95 }]);
    assert.equal(await text(game, '#throwCount'), '1 Wurf');
    await game.page.clock.fastForward(1500);
    assert.equal(await hasClass(game, '#resultBanner', 'show'), false);
    assert.equal(await hasClass(game, '#swingMeter', 'show'), false);
    assert.equal((await game.hook('game')).state, 'idle');
    await game.close();
});

test('timers of a result do nothing once the game was restarted', async () => {
    const game = await openPage(OPEN);
    await game.hook('rollThrow', HIT_SPEED);
    await game.page.clock.fastForward(200);
    await game.hook('restartGame');
    // A new throw that is still rolling when the old result's timers come due.
    await game.hook('launch', 7.2);
    await game.page.clock.fastForward(1500);
    assert.equal(await hasClass(game, '#swingMeter', 'show'), true, 'the old banner timer leaves the new meter up');
    await game.page.clock.fastForward(1500);
    const g = await game.hook('game');
    assert.equal(g.state, 'rolling', 'the old end of result does not put the new throw back to idle');
    assert.equal(g.throwCount, 0);
    assert.equal(await hasClass(game, '#prostBanner', 'show'), false);
    await game.close();
});

test('the saved game: conversions, names, one-way mute, and the identity kept over a restart', async () => {
    const game = await openPage(OPEN);
    await game.hook('setState', { credits: -5, throwCount: '7', nextTier: 0, first: 'Anna', last: '' });
    assert.equal(await text(game, '#credits'), '0');
    assert.equal(await text(game, '#throwCount'), '7 Würfe');
    assert.deepEqual(await game.hook('getState'), {
        credits: 0, throwCount: 7, nextTier: 200, muted: false, first: '', last: '', contest: false,
    });

    await game.hook('setState', { credits: 60, throwCount: 4, nextTier: 200, muted: true, first: 'Anna', last: 'Huber', contest: 'ja' });
    await game.hook('setState', { muted: false });
    assert.equal(await game.hook('isMuted'), true, 'a saved state never unmutes');
    assert.equal(await text(game, '#muteBtn'), '\u{1F507}');

    await game.hook('restartGame');
    const st = await game.hook('getState');
    assert.deepEqual(st, { credits: 0, throwCount: 0, nextTier: 200, muted: true, first: 'Anna', last: 'Huber', contest: true });
    assert.equal((await game.hook('game')).hsIdentity.address, '');
    await game.close();
});

test('a swipe throws like a drag; a touch that begins outside the view is not followed', async () => {
    const game = await openPage({ ...OPEN, hasTouch: true });
    const { page } = game;
    await page.addStyleTag({ content: '#viewport, .frame { position: absolute !important; width: 400px !important; height: 250px !important; }' });
    const box = await page.locator('#viewport').boundingBox();
    const cdp = await page.context().newCDPSession(page);
    const touch = (type, x) => cdp.send('Input.dispatchTouchEvent', {
        type,
        touchPoints: type === 'touchEnd' ? [] : [{ x, y: box.y + 150 }],
    });
    async function swipe(x0) {
        await touch('touchStart', x0);
        for (let i = 1; i <= 6; ++i) {
            await page.clock.fastForward(10);
            await touch('touchMove', x0 + 23 * i);
        }
        await touch('touchEnd');
    }

    await swipe(box.x + box.width + 10);
    assert.equal((await game.hook('game')).pendingThrowV0, null);
    await swipe(box.x + 40);
    assert.ok(Math.abs((await game.hook('game')).pendingThrowV0 - 7.59) < 1e-6);
    await game.close();
});
