// Glass physics, ballistics and the sweet spot, run in node on plain glass records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './helpers/three-global.mjs';
import * as dimensions from '../../web/game/scene/dimensions.js';
import * as figureLayout from '../../web/game/scene/figure-layout.js';
import * as rules from '../../web/game/rules/rules.js';
import * as physics from '../../web/game/physics/glass-physics.js';
import * as ballistics from '../../web/game/physics/ballistics.js';

const P = { ...dimensions, ...figureLayout, ...rules, ...physics, ...ballistics };
const TABLE = P;

function glassAt(gx, gv = 0, gmode = gv > 0 ? 'slide' : 'rest') {
    return { gx, gy: TABLE.GLASS_REST_Y, gv, gvy: 0, grot: 0, gmode };
}

// Steps until nothing moves; returns the first glass caught and every glass that landed.
function roll(glasses, dt = 1 / 60, maxSteps = 10000) {
    let caught = null;
    const landed = [];
    const leftTableAt = new Map();
    for (let i = 0; i < maxSteps && P.anyGlassMoving(glasses); ++i) {
        const step = P.advanceGlasses(glasses, dt);
        caught = caught || step.caught;
        landed.push(...step.landed);
        for (const g of glasses) if (g.gmode === 'fly' && !leftTableAt.has(g)) leftTableAt.set(g, g.gx);
    }
    return { caught, landed, leftTableAt };
}

test('a launch from the thrower\'s end lands in the mouth, flies over it, or stops at once', () => {
    const sweet = glassAt(TABLE.START_X, 7.6);
    const r = roll([sweet]);
    assert.equal(r.caught, sweet, '7.6 units/s is caught');
    assert.equal(r.leftTableAt.get(sweet), TABLE.EDGE_X, 'it slid the whole 12.4 units and dropped off the edge');

    const wild = glassAt(TABLE.START_X, 9);
    const w = roll([wild]);
    assert.equal(w.caught, null);
    assert.equal(wild.gmode, 'floor');
    assert.ok(wild.gx > TABLE.MOUTH_X + TABLE.MOUTH_TOL, `broke beyond the mouth (x ${wild.gx})`);
    assert.equal(wild.gy, 0.12);
    assert.ok(wild.grot > 0, 'tumbled forward on the way down');

    const weak = glassAt(0, 0.03);
    P.advanceGlasses([weak], 1 / 60);
    assert.deepEqual([weak.gmode, weak.gv, weak.gx], ['rest', 0, 0], 'below the rest speed it stops where it stands');
});

test('the mouth is found by crossing its height, whatever the step size', () => {
    // Glasses leaving the edge at these speeds; the window reaches to 3.76 units/s.
    const cases = [
        { vEdge: 0, caught: true },
        { vEdge: 2, caught: true },
        { vEdge: 3.5, caught: true },
        { vEdge: 4.2, caught: false },
        { vEdge: 7, caught: false },
    ];
    for (const dt of [1 / 240, 1 / 120, 1 / 60, 1 / 30, 0.05]) {
        for (const { vEdge, caught } of cases) {
            const g = { ...glassAt(TABLE.EDGE_X, vEdge, 'fly') };
            const r = roll([g], dt);
            assert.equal(r.caught === g, caught, `edge speed ${vEdge} at dt ${dt}`);
            assert.equal(g.gmode, caught ? 'caught' : 'floor');
        }
    }
});

test('a push passes 86 % of the closing speed on and keeps 14 %', () => {
    const a = glassAt(0, 5);
    const b = glassAt(TABLE.GLASS_DIAM - 0.01, 0);
    P.collideGlasses([b, a]);
    assert.ok(Math.abs(a.gv - 0.7) < 1e-9 && Math.abs(b.gv - 4.3) < 1e-9, `${a.gv} / ${b.gv}`);
    assert.equal(b.gmode, 'slide');
    assert.ok(Math.abs(b.gx - a.gx - TABLE.GLASS_DIAM) < 1e-9, 'pushed apart to touching');

    // Within a step, friction comes first: the thrown glass keeps 0.7 less the friction of that step.
    const dt = 1 / 60;
    const c = glassAt(0, 5);
    const d = glassAt(TABLE.GLASS_DIAM + 0.05, 0);
    P.advanceGlasses([c, d], dt);
    const closing = 5 - 2.15 * dt;
    assert.ok(Math.abs(c.gv - 0.14 * closing) < 1e-9 && Math.abs(d.gv - 0.86 * closing) < 1e-9);

    // Merely nudged apart, a standing glass keeps standing.
    const e = glassAt(1, 0);
    const f = glassAt(1.2, 0);
    P.collideGlasses([e, f]);
    assert.deepEqual([e.gmode, f.gmode], ['rest', 'rest']);
    assert.ok(Math.abs(f.gx - e.gx - TABLE.GLASS_DIAM) < 1e-9);
});

test('a glass driven into a touching row sets the whole row sliding in one step, the front one fastest', () => {
    const row = [0, 1, 2, 3].map((i) => glassAt(1 + i * TABLE.GLASS_DIAM, 0));
    const thrown = glassAt(1 - TABLE.GLASS_DIAM + 0.02, 5);
    const glasses = [thrown, ...row];
    P.advanceGlasses(glasses, 1 / 60);
    for (const g of row) assert.equal(g.gmode, 'slide');
    const front = row[row.length - 1];
    for (const g of glasses) if (g !== front) assert.ok(front.gv > 2 * g.gv, `front ${front.gv} vs ${g.gv}`);
    const total = glasses.reduce((s, g) => s + g.gv, 0);
    assert.ok(Math.abs(total - (5 - 2.15 / 60)) < 1e-9, 'pushes keep the total speed');
});

test('a glass that falls while another still slides makes a miss only once that one stops', () => {
    const falling = glassAt(TABLE.EDGE_X, 6, 'fly');
    const sliding = glassAt(-2, 3);
    const glasses = [falling, sliding];
    let fallen = null;
    let verdict = null;
    let stepsAfterLanding = 0;
    for (let i = 0; !verdict && i < 10000; ++i) {
        const step = P.advanceGlasses(glasses, 1 / 60);
        fallen = step.landed.length ? step.landed[step.landed.length - 1] : fallen;
        verdict = P.verdictAfterStep(step.caught, P.anyGlassMoving(glasses), fallen);
        if (fallen) ++stepsAfterLanding;
    }
    assert.equal(verdict, 'fall');
    assert.ok(stepsAfterLanding > 30, 'no verdict while the other glass still slid');
    assert.equal(fallen, falling);
    assert.equal(sliding.gmode, 'rest');
});

test('a standing glass pushed past the edge by the overlap correction tips off the table', () => {
    // Touching the edge, it is shoved over it by a slow neighbour that stops in the same push.
    const outer = glassAt(TABLE.EDGE_X - 0.05, 0);
    const inner = glassAt(TABLE.EDGE_X - 0.05 - TABLE.GLASS_DIAM + 0.12, 0.025);
    const glasses = [inner, outer];
    const step = P.advanceGlasses(glasses, 1 / 60);
    assert.equal(step.caught, null);
    assert.ok(outer.gx > TABLE.EDGE_X);
    assert.equal(outer.gmode, 'fly', 'it falls instead of standing in the air');
    const r = roll(glasses);
    assert.equal(r.caught, outer, 'dropping just past the edge, it lands in the mouth');
});

test('the sweet spot and the meter', () => {
    assert.ok(Math.abs(P.SWEETSPOT_LO - 7.302) < 5e-4, String(P.SWEETSPOT_LO));
    assert.ok(Math.abs(P.SWEETSPOT_HI - 8.215) < 5e-4, String(P.SWEETSPOT_HI));
    assert.equal(P.METER_MAX, 14);
    const band = P.sweetspotBand();
    assert.ok(Math.abs(band.left - 52.16) < 0.01 && Math.abs(band.width - 6.52) < 0.01, JSON.stringify(band));

    // Both ends of the band are real: just inside lands in the mouth, just outside does not.
    for (const [v0, hit] of [[P.SWEETSPOT_LO + 0.02, true], [P.SWEETSPOT_HI - 0.02, true], [P.SWEETSPOT_LO - 0.05, false], [P.SWEETSPOT_HI + 0.05, false]]) {
        const g = glassAt(TABLE.START_X, v0);
        assert.equal(roll([g], 1 / 240).caught === g, hit, `launch ${v0}`);
    }

    // 2.3 px/ms over the last five movements.
    const samples = [0, 1, 2, 3, 4, 5].map((i) => ({ x: 100 + 23 * i, t: 1000 + 10 * i }));
    const v0 = P.launchSpeed(samples);
    assert.ok(Math.abs(v0 - 7.59) < 1e-9, String(v0));
    assert.ok(v0 > P.SWEETSPOT_LO && v0 < P.SWEETSPOT_HI);
    assert.ok(Math.abs(P.meterFillPercent(v0) - 54.2) < 0.05);
    assert.equal(P.launchSpeed([{ x: 0, t: 0 }, { x: 100, t: 10 }]), 20, 'capped at 20 units/s');
    assert.equal(P.meterFillPercent(20), 100);
});

test('the swing: eased keys, and the hand reaches the glass 0.05 to 0.08 s after the release', () => {
    const from = -1.3;
    const cases = [[-0.1, from], [0, from], [0.13, 1.35], [0.215, (1.35 + 0.6) / 2], [0.3, 0.6], [0.62, 0], [2, 0]];
    for (const [t, angle] of cases) assert.ok(Math.abs(P.armThrowCurve(t, from) - angle) < 1e-9, `t ${t}`);

    for (const start of [-1.3, -0.27]) {
        let t = 0;
        while (P.armThrowCurve(t, start) < P.ARM_CONTACT) t += 0.001;
        assert.ok(t >= 0.05 && t <= 0.08, `from ${start}: contact at ${t.toFixed(3)} s`);
    }

    // The arm follows the drag over the kept samples: wound back to -1.3, raised to +0.05.
    const kept = [];
    for (let i = 0; i < 20; ++i) P.keepSample(kept, { x: 30 * i, t: i });
    assert.equal(kept.length, 12);
    assert.equal(kept[0].x, 240);
    assert.ok(Math.abs(P.dragArmAngle(kept) + 1.3) < 1e-12);
    assert.ok(Math.abs(P.dragArmAngle([{ x: 500, t: 0 }, { x: 300, t: 1 }]) - 0.05) < 1e-12);
});
