// The little of a browser that the game's modules touch when node imports them: the global THREE
// (three-global.mjs), a document whose elements only keep their classes and
// texts, the host bridge's music and effect calls, and a clock and timers the test runs by hand.
// Import it before any module of web/game.
//
//   import { env } from './helpers/node-page.mjs';
//   env.at(ms)                  performance.now() from now on
//   env.runTimersUpTo(ms)       runs the timers due by ms after they were set, in order of their delay
//   env.timers                  the pending timers, { ms }
//   env.sounds                  every effect the page asked the host for, { key, vol, at }
//   env.element(id)             the stand-in for document.getElementById(id)
//   env.reset()                 no timers, no sounds, the clock at 0
import './three-global.mjs';

function fakeElement() {
    const classes = new Set();
    return {
        classList: {
            add: (...names) => names.forEach((c) => classes.add(c)),
            remove: (...names) => names.forEach((c) => classes.delete(c)),
            contains: (c) => classes.has(c),
            toggle: (c, on = !classes.has(c)) => void (on ? classes.add(c) : classes.delete(c)),
        },
        style: { setProperty() {}, removeProperty() {} },
        textContent: '',
        hidden: false,
        children: [],
        addEventListener() {},
        querySelector: () => fakeElement(),
        appendChild() {},
        replaceChildren() {},
    };
}

const elements = new Map();
let now = 0;
let timers = [];
const sounds = [];

export const env = {
    get timers() {
        return timers;
    },
    sounds,
    at: (ms) => void (now = ms),
    element(id) {
        if (!elements.has(id)) elements.set(id, fakeElement());
        return elements.get(id);
    },
    runTimersUpTo(ms) {
        const due = timers.filter((t) => t.ms <= ms).sort((a, b) => a.ms - b.ms);
        timers = timers.filter((t) => t.ms > ms);
        for (const t of due) t.fn();
    },
    reset() {
        timers = [];
        sounds.length = 0;
        now = 0;
    },
};

globalThis.document = {
    getElementById: (id) => env.element(id),
    querySelector: () => fakeElement(),
    createElement: () => fakeElement(),
};
globalThis.window = globalThis;
globalThis.addEventListener = () => {};
globalThis.matchMedia = () => ({ matches: false });
globalThis.requestAnimationFrame = () => 0;
Object.defineProperty(globalThis, 'performance', { value: { now: () => now }, configurable: true, writable: true });
globalThis.setTimeout = (fn, ms) => timers.push({ fn, ms });
globalThis.quirloHost = {
    music() {},
    sfx: (key, vol) => sounds.push({ key, vol, at: now }),
};
