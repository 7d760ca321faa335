// The game view end to end on a virtual display: the real editor with the real embedded page in the
// JUCE 7 web view, a saved game with hostile names, a burst of events from the page, the restart button.
// Everything the page sends reaches the editor's listeners and is checked in the trace file they write.
//
//   QUIRLO_GAME_VIEW_PROBE=<path of quirlo_game_view_probe> node --test tests/e2e/game-view.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startXvfb } from './xvfb.mjs';

const PROBE = process.env.QUIRLO_GAME_VIEW_PROBE;

// Names a player could type, chosen to break whatever escapes carelessly on the way into the page
// and back: the end of a script element, quotes, a comment opener, both line separators, non-ASCII.
const HOSTILE_FIRST = '</script><script>alert(1)</script>"\'\u2028x';
const HOSTILE_LAST = 'J\u00f6rg \u{1F37A} \u00dcnal\u2029<!--&amp;\\n';
const SAVED_GAME = {
    credits: 40,
    throwCount: 3,
    nextTier: 200,
    muted: false,
    first: HOSTILE_FIRST,
    last: HOSTILE_LAST,
    contest: true,
};

function runProbe(env) {
    return new Promise((resolve) => {
        const probe = spawn(PROBE, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        probe.stdout.on('data', (chunk) => (stdout += chunk));
        probe.on('exit', (code) => resolve({ code, stdout }));
    });
}

/** The trace file as [{ id, payload }], failing on any line that is not "<id> <json>" CR LF. */
function readTrace(file) {
    const text = readFileSync(file, 'utf8');
    assert.ok(text.endsWith('\r\n'), 'every line ends with CR LF');
    return text
        .slice(0, -2)
        .split('\r\n')
        .map((line) => {
            assert.ok(!line.includes('\n'), `a bare line feed inside ${JSON.stringify(line)}`);
            const space = line.indexOf(' ');
            return { id: line.slice(0, space), payload: JSON.parse(line.slice(space + 1)) };
        });
}

test('the page loads, talks to the listeners in order and survives hostile names', { skip: !PROBE }, async () => {
    const work = mkdtempSync(path.join(tmpdir(), 'quirlo-game-view-'));
    const trace = path.join(work, 'trace.log');
    const xvfb = await startXvfb();

    try {
        const { code, stdout } = await runProbe({
            DISPLAY: xvfb.display,
            HOME: work,
            QUIRLO_TRACE: trace,
            QUIRLO_PROBE_STATE: JSON.stringify(SAVED_GAME),
        });
        const report = JSON.parse(stdout.trim().split('\n').pop());
        assert.equal(report.error, '', `probe: ${report.error}`);
        assert.equal(code, 0);

        // The view became visible once its page had loaded; before that, evaluation did nothing.
        assert.ok(report.loadMs > 0, 'the game view never became visible');
        assert.equal(report.earlyEvaluationRejected, true);
        assert.equal(report.failedPings, 0);

        const events = readTrace(trace);
        const states = events.filter((e) => e.id === 'state').map((e) => JSON.parse(e.payload.json));

        // The saved game went into the page and came back unchanged, names and all.
        assert.ok(states.length >= 1, 'the page never reported its state');
        assert.deepEqual(states[0], SAVED_GAME);

        // One hundred events sent in one tick arrive complete, once each, in order.
        const burst = events.filter((e) => e.id === 'sfx' && String(e.payload.key).startsWith('burst-'));
        assert.deepEqual(
            burst.map((e) => e.payload.key),
            Array.from({ length: 100 }, (_, i) => `burst-${i}`),
        );
        assert.deepEqual(
            burst.map((e) => e.payload.vol),
            Array.from({ length: 100 }, (_, i) => i / 100),
        );

        // The restart button's script reached the page: it reported the reset game at once.
        assert.deepEqual(states.at(-1), { ...SAVED_GAME, credits: 0, throwCount: 0 });
        // The click while the page was loading did nothing: no reset before the burst.
        const firstBurst = events.findIndex((e) => e.id === 'sfx' && e.payload.key === 'burst-0');
        assert.ok(
            events.slice(0, firstBurst).every((e) => e.id !== 'state' || JSON.parse(e.payload.json).credits === 40),
        );
    } finally {
        xvfb.stop();
        rmSync(work, { recursive: true, force: true });
    }
});
