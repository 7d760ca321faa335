// The standalone's first seconds on a virtual display, as a player sees them: a screenshot every
// moment from launch until the tent shows, and none of them has the window standing white. The
// game area is the editor's dark, the page's dark ground or the tent; never the browser's own white.
//
//   QUIRLO_STANDALONE=<path of the standalone application> node --test tests/e2e/first-paint.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { screenShares, WHITE_WINDOW_SHARE } from './screen-shares.mjs';
import { startXvfb } from './xvfb.mjs';

const APP = process.env.QUIRLO_STANDALONE;

/** The tent drawn over the dark ground leaves far less of the window dark than the ground alone. */
const TENT_DARK_SHARE = 0.8;
/** Ends the series on a machine too slow to draw the tent at all; what was seen is still checked. */
const SERIES_LIMIT_MS = 120_000;

/** The application in a process group of its own, so that its browser helper and WebKit's
    processes end with it. */
function startApp(env) {
    const app = spawn(APP, [], { env: { ...process.env, ...env }, stdio: 'ignore', detached: true });
    const signalGroup = (signal) => {
        try {
            process.kill(-app.pid, signal);
        } catch {
            // The group has already gone.
        }
    };
    return {
        running: () => app.exitCode === null && app.signalCode === null,
        async stop() {
            signalGroup('SIGTERM');
            await sleep(1000);
            signalGroup('SIGKILL');
        },
    };
}

function screenshot(display, file) {
    spawnSync('import', ['-display', display, '-window', 'root', `PNG24:${file}`], { stdio: 'ignore' });
    return screenShares(file);
}

test('the game view never stands white from launch until the tent shows', { skip: !APP }, async () => {
    const work = mkdtempSync(path.join(tmpdir(), 'quirlo-first-paint-'));
    const xvfb = await startXvfb();
    const app = startApp({ DISPLAY: xvfb.display, HOME: work });
    const series = [];

    try {
        const start = Date.now();
        for (let shot = 0; Date.now() - start < SERIES_LIMIT_MS && app.running(); shot++) {
            const shares = screenshot(xvfb.display, path.join(work, `${shot}.png`));
            if (shares.window) series.push({ ms: Date.now() - start, ...shares });
            if (shares.window && shares.white <= WHITE_WINDOW_SHARE && shares.dark < TENT_DARK_SHARE) break;
            await sleep(150);
        }
    } finally {
        await app.stop();
        xvfb.stop();
        rmSync(work, { recursive: true, force: true });
    }

    const shown = series.map((s) => `${s.ms} ms: ${(100 * s.white).toFixed(1)} % white, ${(100 * s.dark).toFixed(1)} % dark`);
    assert.ok(series.length > 0, 'the window was never seen');
    assert.deepEqual(
        series.filter((s) => s.white > WHITE_WINDOW_SHARE).map((s) => `${s.ms} ms`),
        [],
        `white screenshots in the series:\n${shown.join('\n')}`,
    );
});
