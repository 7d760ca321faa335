// The celebration and the rescue in the page: played through the frame's animation slots at chosen
// times on a paused clock (software rendering is far too slow to wait for frames), with the
// result's real timers let through by the clock, and restarts in the middle of both.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

const HIT_SPEED = 7.6;
const WEAK_SPEED = 1.5;
const OPEN = { clock: true, viewport: { width: 480, height: 300 } };
const hasClass = (game, sel, cls) => game.page.locator(sel).evaluate((el, c) => el.classList.contains(c), cls);

// Runs the animation slots from now (the moment of the catch or the rescue's start, as the clock
// is paused) for untilS seconds at fps, and tells when each "gulp" request was sent.
function playAnimations(game, fps, untilS) {
    return game.page.evaluate(
        ([fps, untilS]) => {
            const h = window.__QUIRLO_TEST__;
            const t0 = performance.now();
            const gulpCount = () => window.__juceEvents.filter((e) => e.id === 'sfx' && e.payload.key === 'gulp').length;
            const gulps = [];
            for (let k = 0; k * (1000 / fps) <= untilS * 1000; ++k) {
                const now = t0 + k * (1000 / fps);
                const before = gulpCount();
                h.stepAnimations(now);
                for (let n = before; n < gulpCount(); ++n) gulps.push((now - t0) / 1000);
            }
            return gulps;
        },
        [fps, untilS]
    );
}

function assertGulpsAt(times, expected, fps, what) {
    assert.equal(times.length, expected.length, `${what}: ${times}`);
    expected.forEach((e, i) => assert.ok(times[i] >= e - 1e-9 && times[i] <= e + 1 / fps + 1e-9, `${what}: ${times}`));
}

// The camera, the catcher's face and the front row, as a restart must leave them.
const sceneState = (game) =>
    game.page.evaluate(() => {
        const h = window.__QUIRLO_TEST__;
        const c = h.catcher;
        const a = h.animation();
        return {
            cameraHome: h.camera.position.equals(h.CAMERA_HOME.pos),
            touring: a.cameraTouring,
            drinking: a.drinkAnimActive,
            rescue: a.rescue !== null,
            grin: c.grinRef.visible,
            neutral: c.mouthNeutralRef.visible,
            finger: c.fingerRef.visible,
            front: h.crowdFigures
                .filter((f) => f.isForeground)
                .map((f) => ({
                    atHome: f.position.x === f.homePos.x && f.position.z === f.homePos.z,
                    upright: f.rotation.x === 0 && f.rotation.z === 0,
                    energy: f.energy,
                    busy: f.busy,
                    downed: f.downed,
                    bar: f.energyBar.visible,
                })),
            glasses: h.glasses().filter((g) => g.gmode !== 'gone').map((g) => [g.gx, g.current]),
        };
    });

function assertCleanGame(s, what) {
    assert.equal(s.cameraHome, true, `${what}: camera home`);
    assert.equal(s.touring || s.drinking || s.rescue, false, `${what}: nothing playing`);
    assert.deepEqual([s.grin, s.neutral, s.finger], [false, true, true], `${what}: face neutral`);
    for (const f of s.front) {
        assert.deepEqual(f, { atHome: true, upright: true, energy: 50, busy: false, downed: false, bar: false }, what);
    }
    assert.deepEqual(s.glasses, [[-6.4, true]], `${what}: one full glass at the thrower`);
}

test('a hit: three gulps, "PROST!" on time, the camera home after the tour; a restart mid-celebration is clean', async () => {
    const game = await openPage(OPEN);
    const { page } = game;
    for (const fps of [60, 20]) {
        await game.hook('restartGame');
        await game.clearEvents();
        assert.equal(await game.hook('rollThrow', HIT_SPEED), 'result');
        assertGulpsAt(await playAnimations(game, fps, 5.3), [0.3, 0.3 + 2.35 / 3, 0.3 + (2 * 2.35) / 3], fps, `${fps} fps`);
        const gulps = (await game.events('sfx')).filter((e) => e.payload.key === 'gulp');
        assert.deepEqual(gulps.map((e) => e.payload.vol), [0.6, 0.6, 0.6]);
        const s = await sceneState(game);
        assert.equal(s.cameraHome && !s.touring, true, 'the tour ends exactly home');
    }

    // The celebration's timers, from the catch.
    await game.hook('restartGame');
    await game.hook('rollThrow', HIT_SPEED);
    const course = [
        [100, { prost: false, grin: true }],
        [50, { prost: true, grin: true }], // 150 ms
        [2600, { prost: false, grin: true }], // 2750 ms
        [150, { prost: false, grin: false }], // 2900 ms
    ];
    for (const [ms, want] of course) {
        await page.clock.fastForward(ms);
        const got = { prost: await hasClass(game, '#prostBanner', 'show'), grin: (await sceneState(game)).grin };
        assert.deepEqual(got, want, `after ${ms} ms more`);
    }
    await page.clock.fastForward(200);
    assert.equal((await game.hook('game')).state, 'idle', 'the result ends at 3100 ms');
    assert.equal((await sceneState(game)).drinking, false);

    // A restart 200 ms into a celebration, and a new hit 800 ms later: the old celebration's timers
    // come due during the new one and must not end it.
    await game.hook('restartGame');
    await game.hook('rollThrow', HIT_SPEED);
    await page.clock.fastForward(200);
    await game.hook('restartGame');
    assertCleanGame(await sceneState(game), 'restarted mid-celebration');
    assert.equal(await hasClass(game, '#prostBanner', 'show'), false);
    await page.clock.fastForward(800);
    await game.hook('rollThrow', HIT_SPEED);
    await page.clock.fastForward(2000);
    assert.equal((await sceneState(game)).grin, true, 'the old 2900 ms timer leaves the new celebration alone');
    assert.equal(await hasClass(game, '#prostBanner', 'show'), true);
    assert.deepEqual(game.errors, []);
    await game.close();
});

test('a rescue: three gulps, the guest home with ten less energy; an older nearer glass is drunk, the thrown one stays', async () => {
    const game = await openPage(OPEN);
    const { page } = game;
    const rescuer = () =>
        page.evaluate(() => {
            const r = window.__QUIRLO_TEST__.animation().rescue;
            return r && { index: window.__QUIRLO_TEST__.crowdFigures.indexOf(r.fig), gx: r.glass.gx };
        });
    const guest = (index) =>
        page.evaluate((i) => {
            const f = window.__QUIRLO_TEST__.crowdFigures[i];
            return { x: f.position.x, z: f.position.z, home: f.homePos.toArray(), energy: f.energy, busy: f.busy, bar: f.energyBar.visible };
        }, index);

    for (const fps of [60, 20]) {
        await game.hook('restartGame');
        await game.clearEvents();
        assert.equal(await game.hook('rollThrow', WEAK_SPEED), 'result');
        const r = await rescuer();
        assert.ok(r, 'a guest sets off');
        assert.equal((await guest(r.index)).bar, true, 'the bars are up');
        assertGulpsAt(await playAnimations(game, fps, 7.0), [3.6, 3.6 + 1.75 / 3, 3.6 + (2 * 1.75) / 3], fps, `${fps} fps`);
        assert.equal((await guest(r.index)).energy, 40);
        await page.clock.fastForward(7100);
        const g = await guest(r.index);
        assert.deepEqual([g.x, g.z, g.busy, g.bar], [g.home[0], g.home[2], false, false]);
        assert.equal((await game.hook('game')).state, 'idle');
        assert.equal(await game.hook('strandedGlasses'), 0, 'the glass went with him');
    }

    // An older glass right in front of a guest is nearer than the weak throw's: it is drunk, and the
    // thrown glass stays on the table.
    await game.hook('restartGame');
    const spot = await page.evaluate(() => window.__QUIRLO_TEST__.crowdFigures.filter((f) => f.isForeground)[3].position.x);
    await game.hook('standGlass', spot);
    await game.hook('rollThrow', WEAK_SPEED);
    assert.equal((await rescuer()).gx, spot);
    await page.clock.fastForward(7100);
    const left = (await game.hook('glasses')).filter((x) => x.gmode === 'rest' && !x.current);
    assert.equal(left.length, 1);
    assert.ok(left[0].gx < -4, `the thrown glass stays where it stopped (${left[0].gx})`);
    assert.equal(await game.hook('strandedGlasses'), 1);

    // A restart in the middle of the drinking leaves a clean game, and the old result's end,
    // coming due later, changes nothing.
    await game.hook('restartGame');
    await game.hook('rollThrow', WEAK_SPEED);
    await playAnimations(game, 20, 4.0);
    await game.hook('restartGame');
    assertCleanGame(await sceneState(game), 'restarted mid-rescue');
    await page.clock.fastForward(7500);
    const later = await sceneState(game);
    assert.equal((await game.hook('game')).state, 'idle');
    for (const f of later.front) assert.deepEqual([f.atHome, f.energy, f.busy, f.downed], [true, 50, false, false]);
    assert.deepEqual(later.glasses, [[-6.4, true]]);
    assert.deepEqual(game.errors, []);
    await game.close();
});
