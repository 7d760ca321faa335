// The highscore server on a bad day, for minutes: the page's mix through nginx on each backend, with
// a fault every 30 s, and an account of what became of every entry.
//
//   node bench/highscore-chaos.mjs            (after tools/build.sh; QUIRLO_HIGHSCORE_BIN overrides the binary)
//
// Environment: CHAOS_SECONDS per backend (default 600), CHAOS_BACKENDS (default "sqlite postgresql"),
// CHAOS_CLIENTS concurrent clients (default 16), CHAOS_FAULT_EVERY seconds (default 30).
//
// The mix: 90 % lists of random tiers, 5 % tiers, 5 % entries, each entry from an address of its
// own (nginx limits entries per address) and with a name of its own. A refused entry is sent again
// 2 s later with the same body, as a player would press the button again. Faults, in turn:
// PostgreSQL: the proxy between server and database swallows everything for 10 s, the database
// restarts, the server is killed (-9) and started again behind nginx; SQLite: kill -9 and restart,
// and a stop (SIGTERM) and restart. Printed per minute: requests/s, p99, refused entries, failed
// lists; at the end: entries acknowledged and then missing from the database (must be 0), entries
// stored twice (must be 0). Only loopback is used; it prints figures and never fails because the
// machine is slow.
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const CLUSTER_SCRIPT = path.join(ROOT, 'tests/server/pg-cluster.sh');
process.env.QUIRLO_HIGHSCORE_BIN ||= path.join(ROOT, 'build/quirlo-highscore');

const SECONDS = Number(process.env.CHAOS_SECONDS || 600);
const BACKENDS = (process.env.CHAOS_BACKENDS || 'sqlite postgresql').split(/\s+/).filter(Boolean);
const CLIENTS = Number(process.env.CHAOS_CLIENTS || 16);
const FAULT_EVERY = Number(process.env.CHAOS_FAULT_EVERY || 30) * 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function request(url, { method = 'GET', body, localAddress, agent }) {
    return new Promise((resolve) => {
        const started = performance.now();
        const data = body && JSON.stringify(body);
        const req = http.request(
            url,
            {
                method,
                agent: agent ?? false,
                localAddress,
                timeout: 30000,
                headers: data ? { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } : {},
            },
            (res) => {
                let text = '';
                res.setEncoding('utf8');
                res.on('data', (d) => (text += d));
                res.on('end', () => {
                    let json;
                    try {
                        json = JSON.parse(text);
                    } catch {}
                    resolve({ status: res.statusCode, json, ms: performance.now() - started });
                });
            }
        );
        req.on('timeout', () => req.destroy(new Error('timeout')));
        req.on('error', (e) => resolve({ status: 0, error: e.message, ms: performance.now() - started }));
        req.end(data);
    });
}

function percentile(values, p) {
    if (values.length === 0) return 0;
    const sorted = Float64Array.from(values).sort();
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function runBackend(backend, helpers) {
    const { startServer, startNginx, startProxy, pg } = helpers;
    const dir = mkdtempSync(path.join(os.tmpdir(), 'quirlo-chaos-'));
    let db;
    let proxy;
    let dbForServer;
    if (backend === 'postgresql') {
        db = pg.freshDatabase().db;
        const socketDir = db.match(/[?&]host=([^&]+)/)[1];
        proxy = await startProxy({ path: `${socketDir}/.s.PGSQL.5432` });
        dbForServer = db.replace(/@\/([^?]+)\?.*$/, `@127.0.0.1:${proxy.port}/$1`);
    } else {
        db = path.join(dir, 'highscores.db');
        dbForServer = db;
    }

    let server = await startServer({ db: dbForServer });
    const port = server.port;
    const nginx = await startNginx(path.join(dir, 'nginx'), port);
    const agent = new http.Agent({ keepAlive: true, maxSockets: CLIENTS });

    const entries = [];
    let minute = { requests: 0, latencies: [], refused: 0, listFailed: 0, started: performance.now() };
    const minutes = [];
    let running = true;
    let entryCount = 0;

    const sendEntry = async (record) => {
        const address = `127.${60 + Math.floor(record.n / 64516)}.${Math.floor(record.n / 254) % 254}.${1 + (record.n % 254)}`;
        record.sends++;
        const r = await request(nginx.url, { method: 'POST', body: record.body, localAddress: address });
        minute.requests++;
        minute.latencies.push(r.ms);
        if (r.json?.ok) {
            record.acknowledged = r.json.id;
            return true;
        }
        minute.refused++;
        return false;
    };

    const client = async () => {
        while (running) {
            const pick = Math.random() * 100;
            if (pick < 95) {
                const query = pick < 90 ? `?action=list&tier=${200 * (1 + Math.floor(Math.random() * 20))}` : '?action=tiers';
                const r = await request(nginx.url + query, { agent });
                minute.requests++;
                minute.latencies.push(r.ms);
                if (r.status !== 200) minute.listFailed++;
                continue;
            }
            const n = entryCount++;
            const tier = 200 * (1 + (n % 20));
            const record = { n, sends: 0, acknowledged: null, body: { firstname: `Chaos${n}`, lastname: backend, address: '', contest: false, throws: tier / 20 + (n % 40), credits: tier, tier } };
            entries.push(record);
            // A refused entry is sent again a little later, with the same body, as a player would.
            if (!(await sendEntry(record))) sleep(2000).then(() => running && !record.acknowledged && sendEntry(record));
        }
    };

    const faults =
        backend === 'postgresql'
            ? [
                  ['proxy blackhole 10 s', async () => (proxy.blackhole(), await sleep(10000), proxy.restore())],
                  ['database restart', () => pg.restartCluster()],
                  ['server kill -9 and restart', async () => (await server.kill9(), (server = await startServer({ db: dbForServer, extraArgs: ['--port', String(port)] })))],
              ]
            : [
                  ['server kill -9 and restart', async () => (await server.kill9(), (server = await startServer({ db: dbForServer, extraArgs: ['--port', String(port)] })))],
                  ['server SIGTERM and restart', async () => (await server.stop(), (server = await startServer({ db: dbForServer, extraArgs: ['--port', String(port)] })))],
              ];

    const faultLoop = (async () => {
        for (let i = 0; running; i++) {
            await sleep(FAULT_EVERY);
            if (!running) break;
            const [name, act] = faults[i % faults.length];
            const started = performance.now();
            await act();
            console.log(`  ${backend} ${(performance.now() - startedAt) / 1000 | 0} s: ${name} (${((performance.now() - started) / 1000).toFixed(1)} s)`);
        }
    })();

    const minuteLoop = (async () => {
        while (running) {
            await sleep(Math.min(60000, SECONDS * 1000));
            const seconds = (performance.now() - minute.started) / 1000;
            const m = minute;
            minute = { requests: 0, latencies: [], refused: 0, listFailed: 0, started: performance.now() };
            minutes.push(m);
            console.log(
                `  ${backend} minute ${minutes.length}: ${(m.requests / seconds).toFixed(0)} req/s, p99 ${percentile(m.latencies, 99).toFixed(1)} ms, ` +
                    `entries refused ${m.refused}, lists not answered ${m.listFailed}`
            );
        }
    })();

    const startedAt = performance.now();
    const load = Array.from({ length: CLIENTS }, client);
    await sleep(SECONDS * 1000);
    running = false;
    await Promise.all([...load, faultLoop, minuteLoop]);
    agent.destroy();

    // Settled: whatever is still unacknowledged is sent once more, the way a player retries.
    await sleep(2500);
    for (const record of entries.filter((e) => !e.acknowledged)) await sendEntry(record);

    const rows =
        backend === 'postgresql'
            ? pg.psql(db, "SELECT id, firstname FROM entries WHERE firstname LIKE 'Chaos%'")
            : execFileSync('sqlite3', ['-separator', '|', db, "SELECT id, firstname FROM entries WHERE firstname LIKE 'Chaos%'"], { encoding: 'utf8' });
    const byName = new Map();
    for (const [id, name] of rows.split('\n').filter(Boolean).map((l) => l.split('|'))) byName.set(name, [...(byName.get(name) ?? []), Number(id)]);
    const missing = entries.filter((e) => e.acknowledged && !(byName.get(`Chaos${e.n}`) ?? []).includes(e.acknowledged));
    const twice = [...byName.values()].filter((ids) => ids.length > 1);
    const sentAgain = entries.filter((e) => e.sends > 1).length;
    console.log(
        `${backend}: ${entries.length} entries, ${entries.filter((e) => e.acknowledged).length} acknowledged, ${sentAgain} sent more than once, ` +
            `${entries.filter((e) => !e.acknowledged).length} never acknowledged; acknowledged-then-missing ${missing.length}, duplicates ${twice.length}`
    );

    await server.stop();
    await nginx.stop();
    await proxy?.close();
    rmSync(dir, { recursive: true, force: true });
}

// The helpers read the cluster's state file when they are loaded, so the cluster comes first.
let state = '';
if (BACKENDS.includes('postgresql')) {
    state = path.join(mkdtempSync(path.join(os.tmpdir(), 'quirlo-chaos-pg-')), 'cluster.state');
    execFileSync('bash', [CLUSTER_SCRIPT, 'start', state], { stdio: 'ignore' });
    process.env.QUIRLO_TEST_PG_CLUSTER = state;
}
try {
    const helpers = {
        ...(await import('../tests/server/helpers/server.mjs')),
        ...(await import('../tests/server/helpers/nginx.mjs')),
        ...(await import('../tests/server/helpers/tcp-proxy.mjs')),
        pg: await import('../tests/server/helpers/postgres.mjs'),
    };
    console.log(`load average before: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}, cores: ${os.cpus().length}; ${SECONDS} s per backend, ${CLIENTS} clients, a fault every ${FAULT_EVERY / 1000} s`);
    for (const backend of BACKENDS) await runBackend(backend, helpers);
    console.log(`load average after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
    if (state) {
        execFileSync('bash', [CLUSTER_SCRIPT, 'stop', state], { stdio: 'ignore' });
        rmSync(path.dirname(state), { recursive: true, force: true });
    }
}
