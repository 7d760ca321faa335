// The beer tent in the page: its colour, its people and what the camera sees from home, the
// picture's fit to the viewport, and the loss and return of the WebGL context.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

const near = (actual, expected, eps, what) =>
    assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

test('the tent takes its colour from the colour scheme at load and keeps it when the scheme changes', async () => {
    for (const [scheme, later, hex] of [['dark', 'light', 0x241608], ['light', 'dark', 0x4f3620]]) {
        await withPage({ colorScheme: scheme }, async (game) => {
            const tent = () =>
            game.page.evaluate(() => {
                const { scene } = window.__QUIRLO_TEST__;
                return [scene.background.getHex(), scene.fog.color.getHex(), scene.fog.near, scene.fog.far];
            });
        const pageBackground = () =>
            game.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg'));
            assert.deepEqual(await tent(), [hex, hex, 11, 40], scheme);
            const before = await pageBackground();
            await game.page.emulateMedia({ colorScheme: later });
            await game.page.waitForTimeout(50);
            assert.notEqual(await pageBackground(), before, 'the page itself follows the switch');
            assert.deepEqual(await tent(), [hex, hex, 11, 40], `${scheme}, then ${later}`);
            assert.deepEqual(game.errors, []);
        });
    }
});

// The crowd as plain data, in the order built.
function crowdOf(game) {
    return game.page.evaluate(() => {
        const hasHat = (fig) => fig.headPivot.children.some((m) => m.geometry.type === 'ConeGeometry' && m.position.y > 0.3);
        const hasBraids = (fig) => fig.headPivot.children.filter((m) => m.geometry.type === 'CylinderGeometry').length === 2;
        return window.__QUIRLO_TEST__.crowdFigures.map((f) => ({
            x: f.position.x,
            z: f.position.z,
            scale: f.scale.x,
            rotY: f.rotation.y,
            seed: f.seed,
            cheering: f.isCheering,
            fg: f.isForeground,
            held: f.mugs.length,
            hat: hasHat(f),
            braids: hasBraids(f),
            energy: f.energy,
            barShown: f.energyBar ? f.energyBar.visible : null,
        }));
    });
}

test('the crowd: 14 and 11 behind the table, six in front with their backs turned, dressed by their seeds', async () => {
    for (let load = 0; load < 3; load++) {
        // On a paused clock no frame runs, so the crowd is read as built, before its cheering sways it.
        await withPage({ clock: true }, async (game) => {
            const crowd = await crowdOf(game);
            const zones = await game.page.evaluate(() => window.__QUIRLO_TEST__.CLEAR_ZONES);
            assert.equal(crowd.length, 31);
            const rows = [crowd.slice(0, 14), crowd.slice(14, 25), crowd.slice(25)];
            rows[0].forEach((f, i) => {
                near(f.x, -12.5 + i * 1.85, 0.3, `first back row ${i} x`);
                assert.ok(f.z <= -2.4 && f.z > -3.9 && f.seed === i && !f.fg, `first back row ${i}`);
            });
            rows[1].forEach((f, i) => {
                near(f.x, -12 + i * 2.3, 0.3, `second back row ${i} x`);
                assert.ok(f.z <= -4.7 && f.z > -6.4 && f.seed === i + 3 && !f.fg, `second back row ${i}`);
            });
            [-5.6, -1.7, -0.4, 0.9, 2.2, 6.1].forEach((x, i) => {
                const f = rows[2][i];
                near(f.x, x, 0.175, `front row ${i} x`);
                assert.ok(zones.every((zone) => Math.abs(f.x - zone.centre) >= zone.radius), `front row ${i} in a sight line`);
                near(f.rotY, Math.PI, 0.225, `front row ${i} turns its back`);
                assert.ok(f.z >= 8.5 && f.z < 10.2 && f.seed === i + 2 && f.fg && f.cheering, `front row ${i}`);
                assert.deepEqual([f.energy, f.barShown, f.held], [50, false, 0], `front row ${i}: energy, hidden bar, no phone`);
            });
            for (const f of crowd) {
                near(f.rotY, f.fg ? Math.PI : 0, 0.225, `seed ${f.seed} facing`);
                const dirndl = [0, 1, 2, 5].includes(f.seed % 7);
                assert.equal(f.held, f.cheering && (7 * f.seed) % 11 === 0 ? 2 : 0, `seed ${f.seed} phone`);
                assert.equal(f.hat, !dirndl && f.seed % 3 === 0, `seed ${f.seed} hat`);
                assert.equal(f.braids, dirndl, `seed ${f.seed} braids`);
            }
            assert.deepEqual(game.errors, []);
        });
    }
});

test('the rig stands in its rest state; the mouth target is the catcher\'s mouth and moves with him', async () => {
    // No frames: the idle catcher's hand taps at his mouth once frames run.
    await withPage({ clock: true }, async (game) => {
        const rig = await game.page.evaluate(() => {
            const t = window.__QUIRLO_TEST__;
            const { thrower: th, catcher: c } = t;
            const world = (o) => o.getWorldPosition(new THREE.Vector3()).toArray();
            const rest = {
                thrower: [th.position.toArray(), th.rotation.toArray().slice(0, 3), th.scale.x, th.armRef.rotation.toArray().slice(0, 3)],
                shown: [c.mouthNeutralRef, c.grinRef, c.teethRef, c.cheekLRef, c.cheekRRef, c.fingerRef].map((o) => o.visible),
                head: [c.headRef.position.y, c.headBaseY],
                adams: c.adamsAppleRef.position.distanceTo(c.adamsBase),
                hand: c.pointHandRef.position.distanceTo(c.pointHandRest),
                mouth: world(c.mouthNeutralRef),
                target: [t.MOUTH_X, t.MOUTH_Y],
            };
            c.position.x += 1;
            c.updateMatrixWorld(true);
            rest.movedMouth = world(c.mouthNeutralRef);
            rest.movedTarget = c.position.x + c.mouthWorldOffset.x;
            c.position.x -= 1;
            return rest;
        });
        assert.deepEqual(rig.thrower, [[-7.12, 0, 0], [0, 0.32, 0], 1.35, [0, 0, 0]]);
        assert.deepEqual(rig.shown, [true, false, false, false, false, true]);
        assert.deepEqual(rig.head, [0, 0]);
        assert.deepEqual([rig.adams, rig.hand], [0, 0]);
        near(rig.mouth[0], 6.4325, 1e-9, 'mouth x');
        near(rig.mouth[1], rig.target[1], 1e-9, 'mouth y');
        near(rig.mouth[2], 0.3, 0.01, 'mouth z');
        near(rig.target[0], 6.4325, 1e-12, 'MOUTH_X');
        near(rig.movedMouth[0], 7.4325, 1e-9, 'moved mouth');
        near(rig.movedTarget, 7.4325, 1e-9, 'moved target');
    });
});

test('the pointing arm follows the hand: rest length at rest, stretched to reach it when moved', async () => {
    await withPage({}, async (game) => {
        const arm = await game.page.evaluate(() => {
            const { catcher: c, refreshPointArm } = window.__QUIRLO_TEST__;
            const shoulder = new THREE.Vector3(0.5, 0.42, 0.22);
            // The end of the arm's bar, in the catcher's frame.
            const reach = () => {
                const half = c.pointArmRef.geometry.parameters.height / 2;
                return new THREE.Vector3(0, half, 0).applyMatrix4(c.pointArmRef.matrix).toArray();
            };
            const elbowShare = () => c.elbowRef.position.distanceTo(shoulder) / c.pointHandRef.position.distanceTo(shoulder);
            const out = [];
            for (const offset of [[0, 0, 0], [0.12, -0.2, 0.05], [-0.3, 0.25, 0.1]]) {
                c.pointHandRef.position.copy(c.pointHandRest).add(new THREE.Vector3(...offset));
                refreshPointArm();
                c.pointArmRef.updateMatrix();
                out.push({ scale: c.pointArmRef.scale.y, reach: reach(), hand: c.pointHandRef.position.toArray(), elbow: elbowShare() });
            }
            return out;
        });
        near(arm[0].scale, 1, 1e-12, 'rest length');
        for (const { reach, hand, elbow } of arm) {
            reach.forEach((v, i) => near(v, hand[i], 1e-9, `arm end ${i}`));
            near(elbow, 0.45, 1e-9, 'elbow share');
        }
        assert.ok(arm[2].scale > 1, 'stretched');
    });
});

// What the camera sees from home, as screen rectangles in normalised device coordinates.
function viewFromHome(game) {
    return game.page.evaluate(() => {
        const { camera, thrower, catcher, crowdFigures, MOUTH_X, MOUTH_Y } = window.__QUIRLO_TEST__;
        camera.updateMatrixWorld(true);
        const ndc = (x, y, z) => new THREE.Vector3(x, y, z).project(camera);
        const rectOf = (obj) => {
            const box = new THREE.Box3().setFromObject(obj);
            const r = { left: Infinity, right: -Infinity, bottom: Infinity, top: -Infinity };
            for (const x of [box.min.x, box.max.x]) for (const y of [box.min.y, box.max.y]) for (const z of [box.min.z, box.max.z]) {
                const p = ndc(x, y, z);
                r.left = Math.min(r.left, p.x);
                r.right = Math.max(r.right, p.x);
                r.bottom = Math.min(r.bottom, p.y);
                r.top = Math.max(r.top, p.y);
            }
            return r;
        };
        const mouthZ = catcher.mouthNeutralRef.getWorldPosition(new THREE.Vector3()).z;
        return {
            tableLeft: ndc(-6.7, 0.95, 1).x,
            tableRight: ndc(6.0, 0.95, 1).x,
            thrower: rectOf(thrower),
            catcher: rectOf(catcher),
            mouth: ndc(MOUTH_X, MOUTH_Y, mouthZ),
            throwerChest: ndc(thrower.position.x, 1.3 * thrower.scale.y, thrower.position.z),
            front: crowdFigures.filter((f) => f.isForeground).map(rectOf),
        };
    });
}

test('from the camera\'s home the table spans the picture, thrower and catcher at its ends, the front row clear of both', async () => {
    const widths = [];
    for (const viewport of [{ width: 940, height: 588 }, { width: 1100, height: 500 }]) {
        await withPage({ viewport }, async (game) => {
            const view = await viewFromHome(game);
            const what = `${viewport.width}x${viewport.height}`;
            assert.ok(view.tableLeft > -1 && view.tableRight < 1, `${what}: both table ends in the picture`);
            widths.push(view.tableRight - view.tableLeft);
            assert.ok(view.thrower.right < view.tableLeft + 0.1 && view.thrower.left > -1, `${what}: thrower at the left end`);
            assert.ok(view.catcher.left > view.tableRight - 0.1 && view.catcher.right < 1, `${what}: catcher past the right end`);
            const covers = (r, p) => p.x > r.left && p.x < r.right && p.y > r.bottom && p.y < r.top;
            view.front.forEach((r, i) => {
                assert.ok(!covers(r, view.mouth), `${what}: guest ${i} hides the mouth`);
                assert.ok(!covers(r, view.throwerChest), `${what}: guest ${i} hides the thrower`);
            });
        });
    }
    near(widths[1], widths[0], 0.02, 'the table keeps its width on a wider picture');
    assert.ok(widths[0] > 1.1, `the table spans most of the picture (${widths[0] / 2})`);
});

const canvasState = (game) =>
    game.page.evaluate(() => {
        const { renderer, camera, isContextLost } = window.__QUIRLO_TEST__;
        const msg = document.getElementById('stageMsg');
        return {
            lost: isContextLost(),
            buffer: [renderer.domElement.width, renderer.domElement.height],
            aspect: camera.aspect,
            fov: camera.fov,
            frame: renderer.info.render.frame,
            message: msg && !msg.hidden ? msg.textContent : null,
        };
    });

test('after losing the WebGL context the picture returns at the current viewport size', async () => {
    await withPage({ viewport: { width: 1100, height: 500 } }, async (game) => {
        let s = await canvasState(game);
        assert.deepEqual(s.buffer, [1100, 500]);
        near(s.fov, 26.59, 0.01, '2.2:1 field of view');

        await game.page.evaluate(() => {
            window.__loseContext = window.__QUIRLO_TEST__.renderer.getContext().getExtension('WEBGL_lose_context');
            window.__loseContext.loseContext();
        });
        await game.page.waitForFunction(() => window.__QUIRLO_TEST__.isContextLost());
        s = await canvasState(game);
        assert.match(s.message, /Einen Moment/);
        const frameWhileLost = s.frame;
        await game.page.setViewportSize({ width: 940, height: 588 });
        await game.page.waitForTimeout(300);
        assert.equal((await canvasState(game)).frame, frameWhileLost, 'nothing is rendered while the context is lost');

        await game.page.evaluate(() => window.__loseContext.restoreContext());
        await game.page.waitForFunction(() => !window.__QUIRLO_TEST__.isContextLost());
        await game.page.waitForFunction((f) => window.__QUIRLO_TEST__.renderer.info.render.frame > f + 2, frameWhileLost);
        s = await canvasState(game);
        assert.equal(s.message, null, 'the message goes with the loss');
        assert.deepEqual(s.buffer, [940, 588]);
        near(s.aspect, 940 / 588, 1e-12, 'aspect');
        near(s.fov, 36, 1e-12, 'field of view');
        assert.deepEqual(game.errors, []);
    });
});
