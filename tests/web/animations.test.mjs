// Camera tours, the catcher's drink, the crowd and the rescue by a guest, played in node on the
// real scene modules (glasses, catcher, guests, bars) with a clock the test sets frame by frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { env } from './helpers/node-page.mjs';
import { THREE } from '../../web/game/three.js';
import * as stage from '../../web/game/scene/stage.js';
import * as dimensions from '../../web/game/scene/dimensions.js';
import * as cameraTour from '../../web/game/animation/camera-tour.js';
import * as glasses from '../../web/game/scene/glasses.js';
import * as catcherModule from '../../web/game/scene/catcher.js';
import * as revelers from '../../web/game/scene/revelers.js';
import * as energyBars from '../../web/game/scene/energy-bars.js';
import * as drinkTiming from '../../web/game/animation/drink-timing.js';
import * as drinkingPose from '../../web/game/animation/drinking-pose.js';
import * as celebration from '../../web/game/animation/celebration.js';
import * as crowdMotion from '../../web/game/animation/crowd-motion.js';
import * as rescue from '../../web/game/animation/rescue.js';
import { resetReferee, startRolling } from '../../web/game/play/referee.js';
import { cancelGameTimers } from '../../web/game/play/game-timers.js';

// The referee's phase and a restart as the animations see them, and the animations' own state.
const world = {
    get timers() {
        return env.timers;
    },
    sounds: env.sounds,
    at: env.at,
    runTimersUpTo: env.runTimersUpTo,
    prostShown: () => env.element('prostBanner').classList.contains('show'),
    setState: (s) => (s === 'idle' ? resetReferee() : startRolling()),
    restart: cancelGameTimers,
    peek: () => ({
        cameraTouring: cameraTour.cameraTouring,
        celebrateUntil: celebration.celebrateUntil,
        drinkAnimActive: celebration.drinkAnimActive,
        drinkGlass: celebration.drinkGlass,
        rescue: rescue.rescue,
    }),
};

// The modules share one state for the whole file: each test starts from a fresh catcher, no guests,
// no glass in play, nothing animating, and the referee in the middle of a result.
function load() {
    env.reset();
    cancelGameTimers();
    catcherModule.buildCatcher();
    celebration.resetCelebration();
    rescue.resetRescue();
    cameraTour.stopCameraTour();
    revelers.crowdFigures.length = 0;
    for (const g of glasses.glassPool) glasses.retireGlass(g);
    energyBars.showEnergyBars(false);
    startRolling();
    return {
        THREE,
        world,
        ...stage,
        ...dimensions,
        ...cameraTour,
        ...glasses,
        ...revelers,
        ...energyBars,
        ...drinkTiming,
        ...drinkingPose,
        ...celebration,
        ...crowdMotion,
        ...rescue,
        // A live binding: the catcher built for this test.
        get catcher() {
            return catcherModule.catcher;
        },
        pickRescue: (gs = glasses.glassPool, guests = revelers.crowdFigures) => drinkTiming.pickRescue(gs, guests),
    };
}

const list = (v) => Array.from(v.toArray());
const near = (actual, expected, eps, what) =>
    assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);
const nearVec = (v, [x, y, z], eps, what) => {
    near(v.x, x, eps, `${what} x`);
    near(v.y, y, eps, `${what} y`);
    near(v.z, z, eps, `${what} z`);
};

// A front-row guest at x: facing the table (back to the camera), full energy.
function guest(m, x, { z = 4.2, scale = 0.86, facing = Math.PI } = {}) {
    return m.buildRevelers(x, z, scale, true, 2, facing, true);
}

// Calls step(now, t) for every frame at fps from t0 until untilS seconds after it.
function playFrames(m, t0, fps, untilS, step) {
    for (let k = 0; k * (1000 / fps) <= untilS * 1000 + 1e-9; ++k) {
        const now = t0 + k * (1000 / fps);
        m.world.at(now);
        step(now, (now - t0) / 1000);
    }
}

const gulpTimes = (m, t0) => m.world.sounds.filter((s) => s.key === 'gulp').map((s) => (s.at - t0) / 1000);

function assertGulpsAt(times, expected, fps, what) {
    assert.equal(times.length, expected.length, `${what}: ${times}`);
    expected.forEach((e, i) => {
        assert.ok(times[i] >= e - 1e-9 && times[i] <= e + 1 / fps + 1e-9, `${what}: gulp ${i + 1} at ${times[i]}, expected ${e}`);
    });
}

test('keyframes: held before the first and after the last key, eased in between, and the close-up held at 1 s', () => {
    const m = load();
    const rescueTour = m.buildRescueTour(4);
    const cases = [
        { kf: m.VICTORY_TOUR, t: -1, pos: [0.9, 2.9, 21], look: [0.9, 1.05, -1.5] },
        { kf: m.VICTORY_TOUR, t: 0, pos: [0.9, 2.9, 21], look: [0.9, 1.05, -1.5] },
        // Halfway in time is halfway in space; a quarter of the time is less than a quarter of the way.
        { kf: m.VICTORY_TOUR, t: 0.14, pos: [2.55, 3.65, 16.25], look: [3.65, 0.925, -0.55] },
        { kf: m.VICTORY_TOUR, t: 0.07, pos: [0.9 + 3.3 * 0.15625, 2.9 + 1.5 * 0.15625, 21 - 9.5 * 0.15625] },
        { kf: m.VICTORY_TOUR, t: 1.0, pos: [5.6, 1.75, 1.9], look: [6.5, 0.55, 0.15] },
        { kf: m.VICTORY_TOUR, t: 0.62, pos: [5.6, 1.75, 1.9], look: [6.5, 0.55, 0.15] },
        { kf: m.VICTORY_TOUR, t: 4.05, pos: [7.5, 6.6, 11.5], look: [7, 1.1, 6.5] },
        { kf: m.VICTORY_TOUR, t: 60, pos: [0.9, 2.9, 21], look: [0.9, 1.05, -1.5] },
        { kf: rescueTour, t: 0.75, pos: [6.9, 3.4, 8.6], look: [4.4, 1.2, 3.6] },
        { kf: rescueTour, t: 4.2, pos: [2.0, 2.1, 3.3], look: [4, 1.45, 1.62] },
        { kf: rescueTour, t: 6.9, pos: [0.9, 2.9, 21], look: [0.9, 1.05, -1.5] },
    ];
    for (const c of cases) {
        nearVec(m.lerpKeyframes(c.kf, c.t, 'pos'), c.pos, 1e-12, `pos at ${c.t}`);
        if (c.look) nearVec(m.lerpKeyframes(c.kf, c.t, 'look'), c.look, 1e-12, `look at ${c.t}`);
    }
    assert.equal(m.VICTORY_TOUR[m.VICTORY_TOUR.length - 1].t, 5.25);
    assert.equal(rescueTour[rescueTour.length - 1].t, 6.9);
});

test('a tour flies the camera and puts it exactly home at its end, whatever the last frame', () => {
    const m = load();
    const home = new m.THREE.PerspectiveCamera();
    home.position.copy(m.CAMERA_HOME.pos);
    home.lookAt(m.CAMERA_HOME.look);
    for (const [kf, lastFrameS] of [[m.VICTORY_TOUR, 5.2499], [m.buildRescueTour(-5.1), 6.8999]]) {
        m.startCameraTour(kf, 1000);
        m.stepCameraTour(2000);
        assert.equal(m.world.peek().cameraTouring, true);
        m.stepCameraTour(1000 + lastFrameS * 1000);
        assert.equal(m.world.peek().cameraTouring, true, 'still touring just before the end');
        assert.ok(m.camera.position.distanceTo(m.CAMERA_HOME.pos) > 0);
        m.stepCameraTour(1000 + lastFrameS * 1000 + 40);
        assert.equal(m.world.peek().cameraTouring, false);
        assert.deepEqual(list(m.camera.position), list(m.CAMERA_HOME.pos));
        assert.deepEqual(list(m.camera.quaternion), list(home.quaternion));
    }
    // During the hold the camera is at the close-up and looks at the catcher.
    m.startCameraTour(m.VICTORY_TOUR, 0);
    m.stepCameraTour(1500);
    nearVec(m.camera.position, [5.6, 1.75, 1.9], 1e-12, 'close-up');
    const ahead = new m.THREE.Vector3(0, 0, -1).applyQuaternion(m.camera.quaternion);
    const toCatcher = new m.THREE.Vector3(6.5, 0.55, 0.15).sub(m.camera.position).normalize();
    near(ahead.angleTo(toCatcher), 0, 1e-6, 'aim');
});

// The glass's rim circle, sampled in world space: its centre, its plane's normal and its lowest point.
function rimOf(m, g) {
    g.updateMatrixWorld(true);
    const toWorld = (x, y, z) => new m.THREE.Vector3(x, y, z).applyMatrix4(g.matrixWorld);
    const centre = toWorld(0, m.GLASS_LEN, 0);
    const axis = toWorld(0, m.GLASS_LEN + 1, 0).sub(centre).normalize();
    let lowest = null;
    for (let i = 0; i < 7200; ++i) {
        const a = (i / 7200) * Math.PI * 2;
        const p = toWorld(m.GLASS_RIM_R * Math.cos(a), m.GLASS_LEN, m.GLASS_RIM_R * Math.sin(a));
        if (!lowest || p.y < lowest.y) lowest = p;
    }
    return { centre, axis, lowest };
}

// The lip sits on the rim's steepest way down, just inside the rim: in the rim's plane, on the line
// from the centre to the lowest point, at 0.85 of the rim's radius.
function assertRimOnLip(m, g, mouth, what) {
    const { centre, axis, lowest } = rimOf(m, g);
    const gs = g.scale.x;
    near(mouth.clone().sub(centre).dot(axis), 0, 1e-6, `${what}: mouth in the rim's plane`);
    near(mouth.distanceTo(centre), 0.85 * m.GLASS_RIM_R * gs, 1e-6, `${what}: lip inside the rim`);
    const toLip = mouth.clone().sub(centre).normalize();
    const toLowest = lowest.clone().sub(centre).normalize();
    near(toLip.angleTo(toLowest), 0, 2e-3, `${what}: lip under the lowest point of the rim`);
    assert.ok(lowest.y < centre.y, `${what}: the rim tips down toward the mouth`);
}

test('the drinking pose: base up, the rim on the lip, the axis as given and the handle toward the hand', () => {
    const m = load();
    const { Vector3 } = m.THREE;
    const g = m.acquireGlass();
    const glassAxis = () => new Vector3(0, 1, 0).applyQuaternion(g.quaternion);
    const handleSide = () => new Vector3(0, 0, 1).applyQuaternion(g.quaternion);

    // The catcher, at rest and tipped further on a gulp.
    for (const tilt of [0, 0.16]) {
        const pose = m.catcherDrinkPose(tilt, g);
        m.applyGlassPose(g, pose.base, m.CATCHER_U.clone().applyAxisAngle(new Vector3(0, 0, 1), tilt), new Vector3(1, 0, 0.35));
        const mouth = new Vector3().setFromMatrixPosition(m.catcher.mouthNeutralRef.matrixWorld);
        assertRimOnLip(m, g, mouth, `catcher, tilt ${tilt}`);
        // Turned about the world's z axis, so that the base rises over his chest.
        const a = glassAxis();
        near(a.z, m.CATCHER_U.z, 1e-9, 'catcher axis: z kept');
        near(Math.atan2(a.y, a.x) - Math.atan2(m.CATCHER_U.y, m.CATCHER_U.x), tilt, 1e-9, 'catcher axis: tipped');
        if (tilt === 0) nearVec(glassAxis(), list(m.CATCHER_U), 1e-9, 'catcher axis is CATCHER_U');
        near(g.quaternion.angleTo(pose.quat), 0, 1e-6, 'the pose orientation is the one applied');
        assert.ok(handleSide().dot(new Vector3(1, 0, 0.35)) > 0.5, 'handle toward his hand on the chest');
        near(handleSide().dot(glassAxis()), 0, 1e-9, 'handle side perpendicular to the axis');
        assert.ok(glassAxis().y < 0, 'base above the rim');
    }

    // Guests facing the camera and facing the table, at two glass scales; the axis is DRINK_U_L
    // turned with the guest.
    const len = Math.hypot(0.2, 0.55, 0.81);
    const cases = [
        { facing: 0, gs: 0.74, axis: [-0.2 / len, -0.55 / len, -0.81 / len], hand: [1, 0, 0] },
        { facing: Math.PI, gs: 1, axis: [0.2 / len, -0.55 / len, 0.81 / len], hand: [-1, 0, 0] },
        { facing: Math.PI / 2, gs: 0.74, axis: [-0.81 / len, -0.55 / len, 0.2 / len], hand: [0, 0, -1] },
    ];
    for (const c of cases) {
        const fig = guest(m, 1.5, { facing: c.facing });
        fig.rotation.y = c.facing;
        g.scale.setScalar(c.gs);
        const pose = m.guestDrinkPose(fig, g, 0);
        g.position.copy(pose.base);
        g.quaternion.copy(pose.quat);
        const mouth = new Vector3().setFromMatrixPosition(fig.mouthRef.matrixWorld);
        assertRimOnLip(m, g, mouth, `guest facing ${c.facing}`);
        nearVec(glassAxis(), c.axis, 1e-9, `guest facing ${c.facing}: axis`);
        assert.ok(handleSide().dot(new Vector3(...c.hand)) > 0.9, `guest facing ${c.facing}: handle toward the right hand`);
        // A gulp tips the base further up, toward the face.
        const gulp = m.guestDrinkPose(fig, g, 0.18);
        // Tipped about the guest's own x axis, toward the face.
        const toGuest = fig.quaternion.clone().invert();
        const tipped = new Vector3(0, 1, 0).applyQuaternion(gulp.quat).applyQuaternion(toGuest);
        const plain = glassAxis().applyQuaternion(toGuest);
        near(tipped.x, plain.x, 1e-9, 'gulp: own x kept');
        near(Math.atan2(tipped.y, tipped.z) - Math.atan2(plain.y, plain.z), 0.18, 1e-9, 'gulp tilt');
        assert.ok(tipped.y < plain.y, 'steeper on a gulp');
    }
});

test('the grip point follows the glass: its handle, scaled and turned with it', () => {
    const m = load();
    const g = m.acquireGlass();
    m.resetGlass(g, 2);
    nearVec(m.glassGripWorld(g), [2, 1.02 + 0.31, 0.3], 1e-9, 'upright at x 2');
    g.scale.setScalar(0.5);
    g.rotation.set(0, Math.PI / 2, 0);
    // No stale world matrix: the grip is computed from the pose as it is now.
    nearVec(m.glassGripWorld(g), [2 + 0.15, 1.02 + 0.155, 0], 1e-9, 'turned and halved');
});

function caughtGlass(m) {
    const g = m.acquireGlass();
    g.gmode = 'caught';
    g.position.set(6.4, 0.75, 0);
    g.rotation.set(0, 0, -0.5);
    return g;
}

test('a hit: the glass comes to his lips in 0.3 s, three gulps are heard once each at 60 and at 20 fps', () => {
    for (const fps of [60, 20]) {
        const m = load();
        const g = caughtGlass(m);
        const from = g.position.clone();
        const t0 = 10_000;
        m.world.at(t0);
        m.celebrate(g, t0);
        assert.deepEqual(Array.from(m.world.timers, (t) => t.ms).sort((a, b) => a - b), [150, 2750, 2900]);
        const hand = new m.THREE.Vector3();
        let adamsMoved = 0;
        playFrames(m, t0, fps, 5.3, (now, t) => {
            m.stepCatcherDrink(now);
            m.stepCatcherFace(now);
            if (t === 0) {
                assert.deepEqual(list(g.position), list(from), 'starts where the physics left it');
                near(g.rotation.z, -0.5, 1e-9, 'and as it was turned');
            }
            if (t >= 0.3) {
                const mouth = new m.THREE.Vector3().setFromMatrixPosition(m.catcher.mouthNeutralRef.matrixWorld);
                assertRimOnLip(m, g, mouth, `${fps} fps, ${t.toFixed(3)} s`);
                // His hand holds the handle.
                m.catcher.pointHandRef.getWorldPosition(hand);
                near(hand.distanceTo(m.glassGripWorld(g)), 0, 1e-9, `${fps} fps: hand on the handle at ${t}`);
                adamsMoved = Math.max(adamsMoved, m.catcher.adamsAppleRef.position.distanceTo(m.catcher.adamsBase));
            }
            if (t < 2.9) near(m.catcher.headRef.position.y, m.catcher.headBaseY + 0.028 * Math.sin(0.009 * now), 1e-12, 'bob');
        });
        assertGulpsAt(gulpTimes(m, t0), [0.3, 0.3 + 2.35 / 3, 0.3 + (2 * 2.35) / 3], fps, `${fps} fps`);
        near(g.beerRef.scale.y, 0.1, 1e-9, 'a tenth left');
        assert.ok(adamsMoved > 0.03 && adamsMoved <= 0.035 + 1e-12, `the Adam's apple swallows (${adamsMoved})`);
        assert.equal(m.catcher.grinRef.visible && m.catcher.teethRef.visible && m.catcher.cheekLRef.visible, true);
        assert.equal(m.catcher.fingerRef.visible || m.catcher.mouthNeutralRef.visible, false);
    }
});

test('the celebration\'s timers show and hide "PROST!" and put the face back; a restart silences them', () => {
    const m = load();
    const g = caughtGlass(m);
    m.celebrate(g, 0);
    for (const [ms, prost, grin] of [[100, false, true], [150, true, true], [2750, false, true], [2900, false, false]]) {
        m.world.runTimersUpTo(ms);
        assert.equal(m.world.prostShown(), prost, `PROST at ${ms}`);
        assert.equal(m.catcher.grinRef.visible, grin, `grin at ${ms}`);
    }
    const c = m.catcher;
    assert.equal(c.mouthNeutralRef.visible && c.fingerRef.visible, true);
    assert.equal(c.teethRef.visible || c.cheekLRef.visible || c.cheekRRef.visible, false);
    assert.equal(c.headRef.position.y, c.headBaseY);
    assert.deepEqual(list(c.pointHandRef.position), list(c.pointHandRest));
    assert.deepEqual(list(c.adamsAppleRef.position), list(c.adamsBase));

    // Between throws the hand taps at his mouth, back from wherever the drink left it.
    c.pointHandRef.position.set(0.4, 0.1, 0.9);
    m.world.setState('idle');
    m.stepCatcherFace(5000);
    nearVec(c.pointHandRef.position, [c.pointHandRest.x, c.pointHandBaseY + 0.018 * Math.sin(30), c.pointHandRest.z], 1e-12, 'tap');
    m.world.setState('rolling');
    m.stepCatcherFace(5100);
    near(c.pointHandRef.position.y, c.pointHandBaseY + 0.018 * Math.sin(30), 1e-12, 'kept while rolling');

    m.world.setState('result');
    m.celebrate(g, 10_000);
    m.world.restart();
    m.resetCelebration();
    m.world.runTimersUpTo(3000);
    assert.equal(m.world.prostShown(), false);
    m.stepCatcherFace(10_500);
    assert.equal(c.headRef.position.y, c.headBaseY, 'no bob after the restart');
});

test('the crowd: arms take turns, a roar after a hit, busy and fallen guests left alone; bars face the viewer', () => {
    const m = load();
    const cheering = guest(m, 0);
    const standing = m.buildRevelers(3, -3, 0.95, false, 4, 0, false);
    const busy = guest(m, 6);
    busy.busy = true;
    const down = guest(m, -4);
    down.downed = true;
    const frozen = [busy, down].map((f) => [f.position.clone(), f.rotation.clone(), f.armPivots[0].rotation.z]);

    const swing = (from, to) => {
        let arm = 0;
        let hop = 0;
        let rise = 0;
        let fall = 0;
        for (let now = from; now < to; now += 7) {
            m.stepCrowd(now);
            const d0 = cheering.armPivots[0].rotation.z - cheering.cheerBaseZ[0];
            const d1 = cheering.armPivots[1].rotation.z - cheering.cheerBaseZ[1];
            near(d0, d1, 1e-12, 'both arms turn the same way, so one rises as the other comes down');
            arm = Math.max(arm, Math.abs(d0));
            hop = Math.max(hop, cheering.position.y);
            rise = Math.max(rise, standing.position.y);
            fall = Math.min(fall, standing.position.y);
        }
        return { arm, hop, rise, fall };
    };
    const calm = swing(0, 8000);
    near(calm.arm, 0.3, 0.01, 'calm arms');
    near(calm.hop, 0.09, 0.005, 'calm hop');
    near(calm.rise, 0.03, 0.002, 'calm rise');
    assert.equal(calm.fall, 0, 'a guest who is not cheering never sinks');

    m.celebrate(caughtGlass(m), 20_000);
    const roar = swing(20_000, 24_690);
    near(roar.arm, 0.85, 0.02, 'roaring arms');
    near(roar.hop, 0.2, 0.01, 'roaring hop');
    near(roar.rise, 0.08, 0.005, 'roaring rise');
    near(swing(24_710, 34_000).arm, 0.3, 0.01, 'calm again after 4.7 s');

    [busy, down].forEach((f, i) => {
        assert.deepEqual(list(f.position), list(frozen[i][0]));
        assert.deepEqual(list(f.rotation), list(frozen[i][1]));
        assert.equal(f.armPivots[0].rotation.z, frozen[i][2]);
    });

    m.showEnergyBars(true);
    m.camera.position.set(3, 4, 9);
    m.camera.lookAt(0, 1, 0);
    cheering.position.set(1.2, 0.1, 4.5);
    m.placeEnergyBars();
    nearVec(cheering.energyBar.position, [1.2, 0.1 + 2.25 * 0.86, 4.5], 1e-12, 'bar over the head');
    assert.deepEqual(list(cheering.energyBar.quaternion), list(m.camera.quaternion));
    assert.equal(down.energyBar.visible, false, 'a fallen guest has no bar');
});

test('pickRescue: the nearest standing glass and guest on their feet, the first pair on a tie', () => {
    const m = load();
    const glass = (gx, gmode = 'rest') => ({ gx, gmode });
    const fig = (x, extra = {}) => ({ position: { x }, isForeground: true, busy: false, downed: false, ...extra });
    const cases = [
        { name: 'nearer guest', glasses: [glass(4.0)], guests: [fig(2.2), fig(6.1)], want: [0, 0] },
        { name: 'a tie between guests: crowd order', glasses: [glass(2)], guests: [fig(3), fig(1)], want: [0, 0] },
        { name: 'a tie between glasses: pool order', glasses: [glass(-1), glass(1)], guests: [fig(0)], want: [0, 0] },
        { name: 'an older glass nearer than the thrown one', glasses: [glass(2.0), glass(-5.0)], guests: [fig(2.2), fig(-1.7)], want: [0, 0] },
        { name: 'moving, caught and gone glasses', glasses: [glass(0, 'slide'), glass(0, 'gone'), glass(0, 'caught'), glass(5)], guests: [fig(0), fig(4)], want: [3, 1] },
        {
            name: 'busy, fallen and back-row guests are passed over',
            glasses: [glass(0)],
            guests: [fig(0, { busy: true }), fig(0.1, { downed: true }), fig(0.2, { isForeground: false }), fig(3)],
            want: [0, 3],
        },
        { name: 'every front-row guest down', glasses: [glass(0)], guests: [fig(0, { downed: true })], want: null },
        { name: 'no standing glass', glasses: [glass(0, 'fly')], guests: [fig(0)], want: null },
    ];
    for (const c of cases) {
        const pick = m.pickRescue(c.glasses, c.guests);
        if (!c.want) assert.equal(pick, null, c.name);
        else assert.deepEqual([c.glasses.indexOf(pick.glass), c.guests.indexOf(pick.guest)], c.want, c.name);
    }
});

// Plays a whole rescue of glass g by fig at fps, then ends it as the result's end does.
function playRescue(m, fig, g, fps, onFrame = () => {}) {
    const t0 = 50_000;
    m.world.at(t0);
    m.showEnergyBars(true);
    m.startRescue(fig, g, t0);
    playFrames(m, t0, fps, 7.1, (now, t) => {
        m.updateRescue(now);
        onFrame(t);
    });
    m.endRescue();
    return t0;
}

test('a rescue: jog, grab by the handle, turn, drink in three gulps at 60 and 20 fps, stroll back', () => {
    const { Vector3 } = load().THREE;
    for (const fps of [60, 20]) {
        const m = load();
        const fig = guest(m, 2.2);
        const g = m.acquireGlass();
        m.resetGlass(g, 4.0);
        const home = fig.position.clone();
        const homeRotY = fig.baseRotY;
        const target = new Vector3(4.12, 0, 1.55);
        const seen = new Set();
        let lastEnergy = 50;
        const t0 = playRescue(m, fig, g, fps, (t) => {
            if (t > 0.3 && t < 1.8) {
                seen.add('jog');
                assert.ok(fig.position.x > home.x && fig.position.x < target.x, `jogging at ${t}`);
                near(fig.rotation.y, Math.atan2(target.x - home.x, target.z - home.z), 1e-9, 'heading to the table');
            }
            if (t >= 2.35 && t < 5.85) {
                seen.add('carry');
                near(g.scale.x, 0.74, 1e-9, `glass in hand at ${t}`);
                // The right arm points at the handle.
                const arm = fig.armPivots[1];
                const shoulder = arm.getWorldPosition(new Vector3());
                const along = new Vector3(0, -1, 0).applyQuaternion(arm.getWorldQuaternion(new m.THREE.Quaternion()));
                const toGrip = m.glassGripWorld(g).sub(shoulder).normalize();
                near(along.angleTo(toGrip), 0, 1e-6, `arm on the handle at ${t}`);
            }
            if (t >= 3.6 && t < 5.35) {
                seen.add('drink');
                near(fig.rotation.y, 0, 1e-12, 'facing the camera');
                assertRimOnLip(m, g, new Vector3().setFromMatrixPosition(fig.mouthRef.matrixWorld), `drinking at ${t}`);
                assert.ok(fig.energy <= lastEnergy && fig.energy >= 40, 'energy runs down');
                lastEnergy = fig.energy;
                assert.equal(fig.energyBar.visible, true);
            }
            if (t >= 6.85) {
                seen.add('home');
                assert.deepEqual(list(fig.position), list(home));
            }
        });
        assert.deepEqual([...seen], ['jog', 'carry', 'drink', 'home']);
        assertGulpsAt(gulpTimes(m, t0), [3.6, 3.6 + 1.75 / 3, 3.6 + (2 * 1.75) / 3], fps, `${fps} fps`);

        // Back exactly as before, with ten less energy; the glass is gone and the bars are off.
        assert.equal(fig.energy, 40);
        assert.equal(fig.downed, false);
        assert.equal(fig.busy, false);
        assert.deepEqual(list(fig.position), list(home));
        assert.deepEqual(list(fig.rotation).slice(0, 3), [0, homeRotY, 0]);
        fig.armPivots.forEach((arm, i) => assert.deepEqual(list(arm.rotation).slice(0, 3), [0, 0, fig.cheerBaseZ[i]]));
        assert.deepEqual(list(fig.mouthRef.scale), [1, 0.5, 0.5]);
        assert.equal(fig.throatRef.position.y, fig.throatBaseY);
        assert.equal(g.gmode, 'gone');
        assert.equal(fig.energyBar.visible, false);
        assert.equal(m.world.peek().rescue, null);
    }
});

test('energy decides: 20 walks back with 10, 10 keels over and stays down for the rest of the game', () => {
    const m = load();
    const cases = [
        { energy: 20, after: 10, down: false },
        { energy: 10, after: 0, down: true },
    ];
    for (const c of cases) {
        const fig = guest(m, 2.2);
        const g = m.acquireGlass();
        m.resetGlass(g, 3);
        fig.energy = c.energy;
        let downAt = null;
        playRescue(m, fig, g, 30, (t) => {
            if (fig.downed && downAt === null) {
                downAt = t;
                assert.equal(fig.energyBar.visible, false, 'the bar goes with him');
            }
        });
        assert.equal(fig.energy, c.after);
        assert.equal(fig.downed, c.down);
        assert.equal(fig.busy, false);
        if (!c.down) continue;
        assert.ok(downAt >= 5.85 && downAt < 5.85 + 1 / 30 + 1e-9, `down from the first frame of the fall (${downAt})`);
        nearVec(fig.position, [3.12, 0.2, 1.55], 1e-12, 'lying at the table');
        assert.deepEqual(list(fig.rotation).slice(0, 3), [0, 0, -Math.PI / 2]);
        assert.equal(fig.headPivot.rotation.x, 0.25);
        assert.deepEqual(Array.from(fig.legPivots, (l) => l.rotation.x), [0.12, -0.18]);

        // He is passed over from now on, by the crowd and by the next stranded glass.
        const before = [list(fig.position), list(fig.rotation)];
        m.stepCrowd(123_456);
        assert.deepEqual([list(fig.position), list(fig.rotation)], before);
        const next = m.acquireGlass();
        m.resetGlass(next, 3);
        assert.equal(m.pickRescue().guest, m.crowdFigures[0], 'the other guest, though further away');
    }
});
