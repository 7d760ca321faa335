// The server facing clients that misbehave, and operators that mistype: it stays reachable, stops
// when told to, and refuses what it does not understand.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { describe, test } from 'node:test';
import { entry, freshDbPath, get, post, runCommand, startServer } from './helpers/server.mjs';

/** Opens a raw connection and resolves once it is connected; `ended` resolves when the server ends it. */
function connect(port) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
        socket.ended = new Promise((done) => socket.on('close', done));
        socket.on('error', () => {});
        socket.once('error', reject);
    });
}

function residentKilobytes(pid) {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
}

// Unreferenced: a timer that lost a race must not keep the test process alive.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

describe('command line', () => {
    test('unknown or malformed options are refused with the usage text and status 2', async () => {
        const cases = [
            [['--prot', '8790'], {}, /unbekannte Option --prot/],
            [['--port', 'abc'], {}, /--port muss eine ganze Zahl/],
            [['serve', '--port', '70000'], {}, /--port muss/],
            [['serve', '--threads', '0'], {}, /--threads muss/],
            [['serve', '--port'], {}, /--port braucht einen Wert/],
            [['serve'], { QUIRLO_HIGHSCORE_PORT: '87x' }, /--port muss/],
            [['frobnicate'], {}, /unbekannter Befehl frobnicate/],
            [['delete', '--id', 'sieben'], {}, /--id muss/],
            [['delete', '--tier', '200'], {}, /unbekannte Option --tier/],
            [['backup'], {}, /backup braucht --to/],
        ];
        for (const [args, env, reason] of cases) {
            // Each is refused before any database is opened.
            const r = await runCommand(args, { QUIRLO_HIGHSCORE_DB: '/nonexistent/never/opened.db', ...env });
            assert.equal(r.status, 2, args.join(' '));
            assert.match(r.stderr, reason, args.join(' '));
            assert.match(r.stderr, /Aufruf:/, args.join(' '));
        }
    });

    test('a second server on the same port refuses to start and says why', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const first = await startServer({ db: tmp.db });
        t.after(first.stop);

        const second = await runCommand(['serve', '--host', '127.0.0.1', '--port', String(first.port), '--db', `${tmp.dir}/other.db`]);
        assert.equal(second.status, 1);
        assert.match(second.stderr, /127\.0\.0\.1:\d+ ist schon belegt/);
        assert.equal((await get(first.url, '?action=tiers')).json.ok, true, 'the first one still answers');
    });
});

describe('connections that hold on', () => {
    test('SIGTERM stops the server at once while hundreds of connections hang in every state', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(() => server.proc.kill('SIGKILL'));
        const added = await post(server.url, entry());
        assert.equal(added.json.ok, true);

        const sockets = [];
        t.after(() => sockets.forEach((s) => s.destroy()));
        for (let n = 0; n < 300; n++) {
            const s = await connect(server.port);
            sockets.push(s);
            if (n % 3 === 1) s.write('GET /quirlo/highscore.php?action=list&tier=200 HTTP/1.1\r\nHost: x\r\n');
            if (n % 3 === 2) s.write('POST /quirlo/highscore.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{"first');
        }

        const started = performance.now();
        const { code, signal } = await server.stop();
        const took = performance.now() - started;
        console.log(`SIGTERM with 300 open connections: stopped after ${took.toFixed(0)} ms`);
        assert.deepEqual({ code, signal }, { code: 0, signal: null });
        assert.ok(took < 5000, `stopped after ${took} ms`);
    });

    test('a request that does not arrive whole in time loses its connection; others are answered meanwhile', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db, extraArgs: ['--request-deadline', '1'] });
        t.after(server.stop);

        // One header byte every 100 ms would take a minute; every single read is quick.
        const slow = await connect(server.port);
        t.after(() => slow.destroy());
        const header = `GET /quirlo/highscore.php?action=tiers HTTP/1.1\r\nHost: x\r\nX-Slow: ${'a'.repeat(600)}\r\n\r\n`;
        let sent = 0;
        const trickle = setInterval(() => slow.writable && slow.write(header[sent++ % header.length]), 100);
        t.after(() => clearInterval(trickle));

        const started = performance.now();
        assert.equal((await get(server.url, '?action=tiers')).json.ok, true);
        const ended = await Promise.race([slow.ended.then(() => 'closed'), sleep(8000).then(() => 'still open')]);
        assert.equal(ended, 'closed');
        console.log(`trickling request cut after ${(performance.now() - started).toFixed(0)} ms (deadline 1 s)`);
    });

    test('a request with megabytes of header lines is cut off without the server growing', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(server.stop);
        await get(server.url, '?action=tiers');
        const before = residentKilobytes(server.proc.pid);

        const line = `X-Filler: ${'b'.repeat(90)}\r\n`;
        const block = line.repeat(10000);
        const attempts = await Promise.all(
            Array.from({ length: 8 }, async () => {
                const s = await connect(server.port);
                s.write('GET /quirlo/highscore.php?action=tiers HTTP/1.1\r\nHost: x\r\n');
                for (let mb = 0; mb < 10 && !s.destroyed && s.writable; mb++) {
                    if (!s.write(block)) await Promise.race([new Promise((r) => s.once('drain', r)), s.ended]);
                }
                await Promise.race([s.ended, sleep(10000)]);
                const open = !s.destroyed && s.readyState === 'open';
                s.destroy();
                return open;
            })
        );
        assert.deepEqual(attempts, Array(8).fill(false), 'every such connection was closed by the server');

        const grown = residentKilobytes(server.proc.pid) - before;
        console.log(`8 requests of 10 MB header lines: server grew by ${grown} kB`);
        assert.ok(grown < 32 * 1024, `grew by ${grown} kB`);
        assert.equal((await get(server.url, '?action=tiers')).json.ok, true);
    });
});
