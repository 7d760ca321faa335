// The tent's view maths, the glasses, the mouth target, the crowd's rules and the frame loop's time
// step, checked in node without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './helpers/three-global.mjs';
import { THREE } from '../../web/game/three.js';
import { scene } from '../../web/game/scene/stage.js';
import * as dimensions from '../../web/game/scene/dimensions.js';
import * as figureLayout from '../../web/game/scene/figure-layout.js';
import * as glasses from '../../web/game/scene/glasses.js';
import { makeEnergyBar, setEnergyBar, showEnergyBars } from '../../web/game/scene/energy-bars.js';
import { crowdFigures } from '../../web/game/scene/revelers.js';
import { FRAME_STEP_CAP_S, RESTING_FRAME_MS, frameDue, pacedFrames } from '../../web/game/play/frame-pacing.js';
import { fillRect, newPixelImage } from '../../web/game/scene/pixel-image.js';
const near = (actual, expected, eps, what) =>
    assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

// The colour at x, y counted from the top, as [r, g, b, a]; the image keeps its rows bottom-up.
function pixelAt(image, x, y) {
    const p = ((image.size - 1 - y) * image.size + x) * 4;
    return Array.from(image.data.subarray(p, p + 4));
}

test('patterns are painted as a canvas paints rectangles: partial edges, blending, top row first', () => {
    const image = newPixelImage(4);
    fillRect(image, 0, 0, 4, 4, 0x204060);
    fillRect(image, 1.5, 0, 1, 1, 0xff0000);
    fillRect(image, 0, 3, 4, 1, 0x000000, 0.5);
    fillRect(image, 3.5, -2, 9, 9, 0xffffff, 0.25);
    const cases = [
        [0, 0, [0x20, 0x40, 0x60, 255], 'untouched base'],
        [1, 0, [0x90, 0x20, 0x30, 255], 'half covered by the red edge'],
        [2, 0, [0x90, 0x20, 0x30, 255], 'the other half'],
        [1, 3, [0x10, 0x20, 0x30, 255], 'half-transparent black over the bottom row'],
        [3, 1, [60, 88, 116, 255], 'an eighth of white where a clipped rectangle covers half the pixel'],
    ];
    for (const [x, y, rgba, what] of cases) assert.deepEqual(pixelAt(image, x, y), rgba, what);
    // WebGL reads rows from the bottom: the top row painted last in the buffer.
    assert.deepEqual(Array.from(image.data.subarray(12 * 4, 12 * 4 + 4)), [0x20, 0x40, 0x60, 255]);
    // Two rectangles that share a pixel leave it slightly translucent, as on a canvas.
    const seam = newPixelImage(2);
    fillRect(seam, 0, 0, 0.5, 2, 0xffffff);
    fillRect(seam, 0.5, 0, 1.5, 2, 0xffffff);
    assert.deepEqual(pixelAt(seam, 0, 0), [255, 255, 255, 192]);
});

test('the field of view narrows only for pictures wider than 16:10, and stops narrowing at 2.4:1', () => {
    const { fieldOfViewFor } = dimensions;
    const cases = [
        { aspect: 4 / 3, fov: 36 },
        { aspect: 16 / 10, fov: 36 },
        { aspect: 2.0, fov: 29.14 },
        { aspect: 2.2, fov: 26.59 },
        { aspect: 2.4, fov: 24.44 },
        { aspect: 3.0, fov: 24.44 },
    ];
    for (const { aspect, fov } of cases) near(fieldOfViewFor(aspect), fov, 0.01, `aspect ${aspect}`);
    // The width of the table on screen is what stays put up to 2.4:1.
    const halfWidth = (aspect) => Math.tan((fieldOfViewFor(aspect) * Math.PI) / 360) * aspect;
    near(halfWidth(2.2), halfWidth(1.6), 1e-12, 'horizontal extent at 2.2:1');
    assert.ok(halfWidth(3.0) > halfWidth(2.4), 'beyond 2.4:1 more of the tent shows at the sides');
});

// The pool as the page builds it: one glass standing ready.
function loadGlasses() {
    if (!glasses.glass) glasses.buildGlasses();
    else glasses.resetGlass(glasses.glass);
    return { ...glasses, ...dimensions, THREE };
}

const beerOf = (g) => ({
    scale: g.beerRef.scale.y,
    y: g.beerRef.position.y,
    foamY: g.foamRef.position.y,
    foam: g.foamRef.visible,
});

test('the beer level is clamped, fills from the bottom upright and from the rim when drinking', () => {
    const { glass, setBeerLevel } = loadGlasses();
    const cases = [
        { f: 1, drinking: false, scale: 1, y: 0.25, foamY: 0.51, foam: true },
        { f: 1.7, drinking: false, scale: 1, y: 0.25, foamY: 0.51, foam: true },
        { f: -1, drinking: false, scale: 0.02, y: 0.02, foamY: 0.05, foam: false },
        { f: 0.5, drinking: false, scale: 0.5, y: 0.135, foamY: 0.28, foam: true },
        { f: 0.12, drinking: false, scale: 0.12, y: 0.0476, foamY: 0.1052, foam: false },
        { f: 0.5, drinking: true, scale: 0.5, y: 0.365, foamY: 0.505, foam: true },
        { f: 0.11, drinking: true, scale: 0.11, y: 0.4547, foamY: 0.505, foam: true },
        { f: 0.1, drinking: true, scale: 0.1, y: 0.457, foamY: 0.505, foam: false },
    ];
    for (const c of cases) {
        setBeerLevel(glass, c.f, c.drinking);
        const got = beerOf(glass);
        const what = `f ${c.f}${c.drinking ? ' drinking' : ''}`;
        near(got.scale, c.scale, 1e-9, `${what} beer scale`);
        near(got.y, c.y, 1e-9, `${what} beer centre`);
        near(got.foamY, c.foamY, 1e-9, `${what} foam centre`);
        assert.equal(got.foam, c.foam, `${what} foam shown`);
    }
    // Upright, the beer's top is where the foam sits on it; drinking, the beer reaches the rim.
    setBeerLevel(glass, 0.7, false);
    near(glass.beerRef.position.y + 0.23 * 0.7, 0.02 + 0.46 * 0.7, 1e-12, 'upright beer top');
    setBeerLevel(glass, 0.7, true);
    near(glass.beerRef.position.y + 0.23 * 0.7, 0.48, 1e-12, 'drinking beer top');
});

test('resetGlass stands the glass upright and full, at START_X or at the given x', () => {
    const { glass, resetGlass, setBeerLevel } = loadGlasses();
    for (const [x, expectedX] of [[undefined, -6.4], [2.0, 2.0], [0, 0]]) {
        Object.assign(glass, { gv: 3, gvy: -2, grot: 1.2, gmode: 'floor', visible: false });
        glass.rotation.set(0.3, 0.2, -1.1);
        glass.scale.setScalar(0.74);
        setBeerLevel(glass, 0.1, true);
        assert.equal(resetGlass(glass, x), glass);
        assert.deepEqual(
            { gx: glass.gx, gy: glass.gy, gv: glass.gv, gvy: glass.gvy, grot: glass.grot, gmode: glass.gmode },
            { gx: expectedX, gy: 1.02, gv: 0, gvy: 0, grot: 0, gmode: 'rest' }
        );
        assert.deepEqual(Array.from(glass.position.toArray()), [expectedX, 1.02, 0]);
        assert.deepEqual(Array.from(glass.rotation.toArray().slice(0, 3)), [0, 0, 0]);
        assert.deepEqual(Array.from(glass.scale.toArray()), [1, 1, 1]);
        assert.equal(glass.visible, true);
        assert.deepEqual(beerOf(glass), { scale: 1, y: 0.25, foamY: 0.51, foam: true });
    }
});

test('the pool reuses the earliest retired glass and grows only when every glass is in play', () => {
    const { glassPool, glass, makeGlass, acquireGlass, retireGlass } = loadGlasses();
    assert.deepEqual([glassPool.length, glassPool[0] === glass, glass.gmode, glass.gx], [1, true, 'rest', -6.4]);
    const [sliding, gone1, gone2] = [makeGlass(), makeGlass(), makeGlass()];
    Object.assign(sliding, { gmode: 'slide', gv: 4, gx: 1.5 });
    Object.assign(gone1, { gx: 3 });
    retireGlass(gone1);
    retireGlass(gone2);
    assert.deepEqual([gone1.gmode, gone1.visible, gone1.gv, gone1.gvy], ['gone', false, 0, 0]);

    const reused = acquireGlass();
    assert.equal(reused, gone1);
    assert.deepEqual([reused.gmode, reused.gx, reused.visible, reused.beerRef.scale.y], ['rest', -6.4, true, 1]);
    assert.equal(glassPool.length, 4);
    assert.equal(sliding.gmode, 'slide', 'a glass in play is left alone');
    assert.equal(acquireGlass(), gone2);
    const fresh = acquireGlass();
    assert.equal(glassPool.length, 5);
    assert.equal(glassPool[4], fresh);
    assert.ok(glassPool.every((g) => g.parent === scene), 'every glass built is in the scene');
    // All glasses share their geometry and materials.
    const parts = (g) => Array.from(g.children, (c) => [c.geometry, c.material]);
    assert.deepEqual(parts(fresh), parts(glass));
});

test('the mouth target lies where the catcher is built, and moves with him', () => {
    const { MOUTH_X, MOUTH_Y, MOUTH_TOL, mouthTarget, CATCHER_X, CATCHER_SCALE } = figureLayout;
    const { EDGE_X, TABLE_Y } = dimensions;
    near(MOUTH_X, 6.4325, 1e-12, 'MOUTH_X');
    near(MOUTH_Y, 0.45108, 1e-5, 'MOUTH_Y');
    assert.equal(MOUTH_TOL, 0.85);
    assert.ok(MOUTH_X > EDGE_X && MOUTH_Y < TABLE_Y, 'a little past the edge and below the table top');
    const moved = mouthTarget(CATCHER_X + 1, CATCHER_SCALE);
    near(moved.x, MOUTH_X + 1, 1e-12, 'moved catcher');
    near(moved.y, MOUTH_Y, 1e-12, 'moved catcher, height');
    const bigger = mouthTarget(CATCHER_X, 2);
    near(bigger.y, (MOUTH_Y * 2) / 1.35, 1e-12, 'larger catcher');
});

test('the front row always keeps six guests, clear of the sight lines to the mouth and the thrower', () => {
    const { frontRowSpots, inClearZone, CLEAR_ZONES, screenAlignedX } = figureLayout;
    near(CLEAR_ZONES[0].centre, 4.01, 0.005, 'mouth sight line');
    near(CLEAR_ZONES[1].centre, -3.61, 0.005, 'thrower sight line');
    // Seen from the camera's home the row spot and its target lie on one line.
    near(screenAlignedX(0.9, 5, 9.2), 0.9, 1e-12, 'straight ahead');
    near(screenAlignedX(6, 0, 21), 0.9, 1e-12, 'at the camera');
    assert.deepEqual([2.5, 2.52, 5.5, 5.52, -4.9, -4.91, -2.31, -2.3].map(inClearZone), [false, true, true, false, true, false, true, false]);

    const expected = [-5.6, -1.7, -0.4, 0.9, 2.2, 6.1];
    const sources = [() => 0, () => 0.9999999, () => 0.5, Math.random];
    for (let n = 0; n < 400; n++) {
        const random = sources[Math.min(n, sources.length - 1)];
        const spots = frontRowSpots(random);
        assert.equal(spots.length, 6, `draw ${n}: ${spots}`);
        spots.forEach((x, i) => {
            assert.ok(Math.abs(x - expected[i]) <= 0.175, `draw ${n}: guest ${i} at ${x}`);
            assert.ok(!inClearZone(x), `draw ${n}: guest ${i} at ${x} stands in a sight line`);
        });
    }
});

test('the seed decides outfit, phone and hat', () => {
    const { revelerLook } = figureLayout;
    const phones = [];
    const hats = [];
    for (let seed = 0; seed <= 13; seed++) {
        if (revelerLook(seed, true).phone) phones.push(seed);
        assert.equal(revelerLook(seed, false).phone, false, `seed ${seed} without cheering holds nothing`);
        const look = revelerLook(seed, true);
        if (look.hat) hats.push(seed);
        if (look.outfit.dirndl) assert.equal(look.hat, false, `seed ${seed}: a dirndl never gets a hat`);
    }
    assert.deepEqual(phones, [0, 11]);
    assert.deepEqual(hats, [3, 6]);
    for (const seed of [9, 12]) assert.equal(revelerLook(seed, true).outfit.dirndl, true, `seed ${seed}`);
    // The front row's seeds 2 to 7 never hold a phone, although they all cheer.
    for (let seed = 2; seed <= 7; seed++) assert.equal(revelerLook(seed, true).phone, false);
});

test('an energy bar shrinks from the right and turns from green to red; a downed guest has none', () => {
    const fig = { energy: 50, downed: false, energyBar: makeEnergyBar() };
    crowdFigures.push(fig, { energy: 50 });
    assert.equal(fig.energyBar.visible, false, 'bars start hidden');
    showEnergyBars(true);
    const look = (energy) => {
        fig.energy = energy;
        setEnergyBar(fig);
        const { r, g, b } = fig.energyBar.fillMat.color;
        return { scale: fig.energyBar.fillRef.scale.x, x: fig.energyBar.fillRef.position.x, r, g, b };
    };
    const full = look(50);
    near(full.scale, 1, 1e-12, 'full');
    near(full.x, 0, 1e-12, 'full, centred');
    assert.ok(full.g > 1.5 * full.r && full.g > 1.5 * full.b, 'full is green');
    assert.deepEqual(look(80), full, 'above the maximum still a full bar');
    const half = look(25);
    near(half.scale, 0.5, 1e-12, 'half');
    near(half.x - 0.36 * half.scale, -0.36, 1e-12, 'half, left end anchored');
    assert.ok(half.r > 0.6 && half.g > 0.6 && half.b < 0.2, 'half is yellow');
    const empty = look(0);
    near(empty.scale, 0.001, 1e-12, 'empty');
    near(empty.x, -0.36, 1e-12, 'empty, at the left end');
    assert.ok(empty.r > 3 * empty.g && empty.r > 3 * empty.b, 'empty is red');
    assert.equal(fig.energyBar.visible, true);

    fig.downed = true;
    setEnergyBar(fig);
    assert.equal(fig.energyBar.visible, false, 'downed: hidden while bars are on');
    fig.downed = false;
    showEnergyBars(false);
    assert.equal(fig.energyBar.visible, false, 'bars off');
});

// The pacing around a frame's work, with a clock, a frame source and a context the test controls;
// the work records what it is given.
function loadFrameLoop() {
    let now = 1000;
    let lost = false;
    let framesRequested = 0;
    let failWork = false;
    let moving = true;
    const steps = [];
    const measured = [];
    const animate = pacedFrames(
        (dt, frameMs) => {
            steps.push(dt);
            measured.push(frameMs);
            if (failWork) throw new Error('physics failed');
        },
        {
            paused: () => lost,
            moving: () => moving,
            requestFrame: () => void (framesRequested += 1),
            nowMs: () => now,
        }
    );
    // A display frame that comes ms after the previous one.
    const frameAfter = (ms) => {
        now += ms;
        animate();
    };
    return {
        animate,
        frameAfter,
        steps,
        measured,
        framesRequested: () => framesRequested,
        setMoving: (on) => (moving = on),
        setContextLost: (on) => (lost = on),
        failWork: (on) => (failWork = on),
    };
}

test('the frame loop hands its work the time since the last frame, capped at 0.05 s', () => {
    const { animate, frameAfter, steps } = loadFrameLoop();
    animate();
    assert.deepEqual(steps, [0], 'the first frame has no time behind it');
    frameAfter(1000 / 60);
    frameAfter(100); // 10 frames per second
    frameAfter(2000); // a stall
    near(steps[1], 1 / 60, 1e-9, '60 fps');
    assert.deepEqual(steps.slice(2), [0.05, 0.05]);
    assert.equal(FRAME_STEP_CAP_S, 0.05);
});

test('while the context is lost no work is done and no time piles up; a failing frame keeps the loop going', () => {
    const loop = loadFrameLoop();
    loop.animate();
    loop.setContextLost(true);
    loop.steps.length = 0;
    const requested = loop.framesRequested();
    for (let i = 0; i < 50; i++) loop.frameAfter(100);
    assert.equal(loop.steps.length, 0, 'nothing ran while lost');
    assert.equal(loop.framesRequested(), requested + 50, 'the loop keeps asking for frames');
    loop.setContextLost(false);
    loop.frameAfter(20);
    near(loop.steps[0], 0.02, 1e-9, 'the first step after the loss is a normal one');

    loop.failWork(true);
    const before = loop.framesRequested();
    assert.throws(() => loop.frameAfter(16), /physics failed/);
    assert.equal(loop.framesRequested(), before + 1, 'the next frame was asked for first');
});

test('at rest a frame is due at the resting rate, at once when anything moves or nothing was drawn yet', () => {
    const cases = [
        { sinceLast: 1000 / 60, moving: true, due: true, what: 'moving: every display frame' },
        { sinceLast: 0, moving: true, due: true, what: 'moving: even a second callback in one frame' },
        { sinceLast: 1000 / 60, moving: false, due: false, what: 'at rest, one display frame later' },
        { sinceLast: 14000 / 60, moving: false, due: false, what: 'at rest, fourteen display frames later' },
        { sinceLast: 14950 / 60, moving: false, due: true, what: 'at rest, the fifteenth 60 Hz frame a little early' },
        { sinceLast: 1000 / 4, moving: false, due: true, what: 'at rest, the resting interval' },
        { sinceLast: 5000, moving: false, due: true, what: 'at rest, long after' },
    ];
    for (const { sinceLast, moving, due, what } of cases) assert.equal(frameDue(1000 + sinceLast, 1000, moving), due, what);
    assert.equal(frameDue(1000, null, false), true, 'the first frame is drawn at rest');
    assert.ok(RESTING_FRAME_MS >= 1000 / 20 && RESTING_FRAME_MS <= 1000 / 4, `${RESTING_FRAME_MS} ms at rest`);
});

// The loop on a 60 Hz display: a frame asked for comes with the next display frame; a sleep ends at
// its time. The work records what it is given.
function onDisplay() {
    const display = 1000 / 60;
    let now = 0;
    let frameAsked = false;
    let sleepUntil = null;
    let moving = false;
    const measured = [];
    let worked = 0;
    const animate = pacedFrames(
        (dt, frameMs) => {
            worked++;
            measured.push(frameMs === null ? null : Math.round(frameMs));
        },
        {
            paused: () => false,
            moving: () => moving,
            requestFrame: () => (frameAsked = true),
            sleep: (fn, ms) => {
                sleepUntil = { at: now + ms, fn };
                return () => (sleepUntil = null);
            },
            nowMs: () => now,
        }
    );
    // One character per display frame: x drawn, o called back without drawing, . not called back.
    function frames(count) {
        let seen = '';
        for (let i = 0; i < count; i++) {
            now += display;
            if (sleepUntil && sleepUntil.at <= now) {
                const { fn } = sleepUntil;
                sleepUntil = null;
                fn();
            }
            if (!frameAsked) {
                seen += '.';
                continue;
            }
            frameAsked = false;
            const before = worked;
            animate();
            seen += worked > before ? 'x' : 'o';
        }
        return seen;
    }
    animate();
    return { animate, frames, measured, setMoving: (on) => (moving = on) };
}

test('at rest the loop sleeps between frames drawn every fifteenth 60 Hz frame, and draws every frame while anything moves', () => {
    const loop = onDisplay();
    // Each step: whether anything moves, the display frames it lasts as the loop should take them,
    // and the times handed on for judging the machine.
    const sequence = [
        { moving: false, frames: '..............x..............x..', measured: [null, null], what: 'at rest' },
        { moving: true, frames: '............xxx', measured: [null, 17, 17], what: 'moving from the end of the rest' },
        { moving: false, frames: 'o.............x..............x', measured: [null, null], what: 'back at rest, after one more frame asked for' },
    ];
    for (const { moving, frames, measured, what } of sequence) {
        loop.setMoving(moving);
        loop.measured.length = 0;
        assert.equal(loop.frames(frames.length), frames, `${what}: frames taken`);
        assert.deepEqual(loop.measured, measured, `${what}: frames measured`);
    }
    // A press or a new size ends the rest's sleep: the next display frame draws, and only that one.
    loop.frames(2);
    loop.animate.drawNext();
    assert.equal(loop.frames(17), 'x..............x.');
});
