// The host bridge on its own (in a bare V8 context with a fake window and hand-driven timers), then once
// in the real page with the real game attached.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { ROOT } from '../../tools/build-page.mjs';
import { withPage, closeBrowser } from './helpers/page.mjs';

after(closeBrowser);

const BRIDGE = readFileSync(`${ROOT}/web/bridge.js`, 'utf8');

// Loads the bridge into a window that has, or lacks, the interop object.
function loadBridge({ juce = true, initialisationData = { savedState: [''] } } = {}) {
    const events = [];
    const timers = [];
    const listeners = {};
    const window = {
        addEventListener: (type, fn) => (listeners[type] = listeners[type] || []).push(fn),
    };
    if (juce)
        window.__JUCE__ = {
            backend: { emitEvent: (id, payload) => events.push({ id, payload: JSON.parse(JSON.stringify(payload)) }) },
            initialisationData,
        };
    const context = vm.createContext({
        window,
        setInterval: (fn, ms) => timers.push({ fn, ms }),
    });
    vm.runInContext(BRIDGE, context);
    return {
        window,
        events,
        states: () => events.filter((e) => e.id === 'state').map((e) => JSON.parse(e.payload.json)),
        tick: () => timers.forEach((t) => t.fn()),
        timers,
        fire: (type) => (listeners[type] || []).forEach((fn) => fn()),
    };
}

// A stand-in for the game: keeps a state object and repairs what it is given, as the real one does.
function fakeGame() {
    const game = {
        state: { credits: 0, throwCount: 0 },
        setCalls: [],
        getState: () => ({ ...game.state }),
        setState(st) {
            game.setCalls.push(JSON.stringify(st)); // as text: the object comes from the bridge's own realm
            game.state = { credits: Math.max(0, Number(st.credits) || 0), throwCount: Number(st.throwCount) || 0 };
        },
        restart() {
            game.state = { credits: 0, throwCount: 0 };
        },
    };
    return game;
}

describe('host bridge', () => {
    test('a saved game is restored, sent back once in the game\'s own form, and then only on change', () => {
        const b = loadBridge({ initialisationData: { savedState: ['{"credits":-5,"throwCount":"7"}'] } });
        const game = fakeGame();
        b.window.quirloHost.attach(game);

        assert.deepEqual(game.setCalls, ['{"credits":-5,"throwCount":"7"}']);
        assert.deepEqual(b.states(), [{ credits: 0, throwCount: 7 }]);
        assert.deepEqual(b.timers.map((t) => t.ms), [1000]);

        b.tick();
        b.tick();
        assert.equal(b.states().length, 1, 'an unchanged state is not sent again');

        game.state.credits = 20;
        b.tick();
        b.tick();
        assert.deepEqual(b.states(), [{ credits: 0, throwCount: 7 }, { credits: 20, throwCount: 7 }]);
    });

    test('a missing or unreadable saved game starts fresh without an error', () => {
        const cases = [
            ['empty string', { savedState: [''] }],
            ['not JSON', { savedState: ['{credits: 40'] }],
            ['no key', {}],
            ['empty array', { savedState: [] }],
            ['null element', { savedState: [null] }],
            ['no initialisation data', undefined],
        ];
        for (const [name, initialisationData] of cases) {
            const b = loadBridge({ initialisationData });
            const game = fakeGame();
            assert.doesNotThrow(() => b.window.quirloHost.attach(game), name);
            assert.deepEqual(game.setCalls, [], name);
            assert.deepEqual(b.states(), [{ credits: 0, throwCount: 0 }], name);
        }
    });

    test('errors from the game are swallowed: a throwing setState still saves, a throwing getState skips one save', () => {
        const b = loadBridge({ initialisationData: { savedState: ['{"credits":40}'] } });
        const game = fakeGame();
        game.setState = () => {
            throw new Error('bad save');
        };
        let broken = true;
        const getState = game.getState;
        game.getState = () => {
            if (broken) throw new Error('mid-update');
            return getState();
        };
        assert.doesNotThrow(() => b.window.quirloHost.attach(game));
        assert.equal(b.states().length, 0);
        broken = false;
        b.tick();
        assert.deepEqual(b.states(), [{ credits: 0, throwCount: 0 }]);
    });

    test('restart sends the new game at once; before attach it and pagehide do nothing', () => {
        const b = loadBridge();
        b.window.quirloRestart();
        b.fire('pagehide');
        assert.deepEqual(b.events, []);

        const game = fakeGame();
        game.state.credits = 60;
        b.window.quirloHost.attach(game);
        b.window.quirloRestart();
        assert.deepEqual(b.states(), [{ credits: 60, throwCount: 0 }, { credits: 0, throwCount: 0 }]);

        game.state.throwCount = 1;
        b.fire('pagehide');
        assert.equal(b.states().length, 3, 'pagehide saves a changed state without waiting for the timer');
    });

    test('music and sfx convert their arguments', () => {
        const cases = [
            [['music', 1, '0.5'], { id: 'music', payload: { on: true, vol: 0.5 } }],
            [['music', 0, 'loud'], { id: 'music', payload: { on: false, vol: 0 } }],
            [['music', 'yes'], { id: 'music', payload: { on: true, vol: 0 } }],
            [['sfx', 'gulp'], { id: 'sfx', payload: { key: 'gulp', vol: 0 } }],
            [['sfx', 3, '0.6'], { id: 'sfx', payload: { key: '3', vol: 0.6 } }],
        ];
        for (const [[fn, ...args], expected] of cases) {
            const b = loadBridge();
            b.window.quirloHost[fn](...args);
            assert.deepEqual(b.events, [expected], `${fn}(${args.join(', ')})`);
        }
    });

    test('the backend is looked up on every send, and without one nothing throws', () => {
        const b = loadBridge({ juce: false });
        const game = fakeGame();
        assert.doesNotThrow(() => {
            b.window.quirloHost.music(true, 0.9);
            b.window.quirloHost.sfx('gulp', 0.6);
            b.window.quirloHost.attach(game);
            b.window.quirloRestart();
            b.tick();
            b.fire('pagehide');
        });

        const late = [];
        b.window.__JUCE__ = { backend: { emitEvent: (id) => late.push(id) } };
        b.window.quirloHost.sfx('applaus', 0.95);
        game.state.credits = 20;
        b.tick();
        assert.deepEqual(late, ['sfx', 'state']);
        b.window.__JUCE__ = { backend: {} };
        assert.doesNotThrow(() => b.window.quirloHost.music(true, 0.9));
    });
});

// These run the page's clock for seconds, and every frame in those seconds is drawn in software:
// a small view keeps that from taking minutes; the bridge does not care how big the picture is.
const SMALL_VIEW = { width: 320, height: 200 };

describe('host bridge in the page', () => {
    test('the real game restores a saved game, reports it once in normalised form, and restarts at once', async () => {
        const saved = '{"credits":-5,"throwCount":"7","nextTier":0,"muted":false,"first":"Anna","last":""}';
        await withPage({ savedState: saved, clock: true, viewport: SMALL_VIEW }, async (game) => {
            const first = await game.events('state');
            assert.equal(first.length, 1);
            assert.deepEqual(JSON.parse(first[0].payload.json), {
                credits: 0,
                throwCount: 7,
                nextTier: 200,
                muted: false,
                first: '',
                last: '',
                contest: false,
            });

            await game.page.clock.runFor(5000);
            assert.equal((await game.events('state')).length, 1, 'nothing changed, nothing more is sent');

            await game.page.evaluate(() => window.quirloRestart && window.quirloRestart());
            const states = await game.events('state');
            assert.equal(states.length, 2);
            assert.equal(JSON.parse(states[1].payload.json).throwCount, 0);
            assert.deepEqual(game.errors, []);
        });
    });

    test('opened outside the plug-in (no interop object) the game loads, plays and saves without an error', async () => {
        await withPage({ juce: false, clock: true, viewport: SMALL_VIEW }, async ({ page, errors }) => {
            await page.mouse.click(300, 300);
            await page.click('#muteBtn');
            await page.clock.runFor(2500);
            await page.evaluate(() => window.quirloRestart());
            await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
            assert.equal(await page.locator('#viewport canvas').count(), 1);
            assert.deepEqual(errors, []);
        });
    });
});
