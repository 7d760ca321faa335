// The server on a bad day: a database that goes silent (a proxy of our own between server and
// PostgreSQL swallows everything), a database restart under load, a stop while entries stream in
// through nginx. In every case, kept lists and preflights keep being answered, entries are answered
// in German within their deadline, no acknowledged entry is lost, no submit is stored twice, and the
// server exits 0 when stopped.
//
// Bounds stated here, with the settings the servers get below: a cached list or a preflight is
// answered within 1.5 s (at once, or after at most its 1 s wait when it was just found stale); a
// list not in memory within 2 s (its wait is 1 s); an entry within its 3 s deadline plus 1 s; a stop
// within 5 s.
import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, test } from 'node:test';
import { startNginx } from './helpers/nginx.mjs';
import { onPostgres, psql, restartCluster } from './helpers/postgres.mjs';
import { entry, freshDbPath, startServer } from './helpers/server.mjs';
import { startProxy } from './helpers/tcp-proxy.mjs';

const TRY_LATER = 'Der Eintrag konnte nicht gespeichert werden. Bitte versuch es später noch einmal.';
const RESTARTING = 'Der Server wird gerade neu gestartet. Bitte versuch es gleich noch einmal.';
const UNREACHABLE = 'Die Bestenliste ist gerade nicht erreichbar.';
const FAST_LIMITS = ['--db-timeout', '1', '--entry-deadline', '3'];
const BOUND = { cached: 1500, miss: 2000, entry: 4000, stop: 5000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function timed(promise) {
    const started = performance.now();
    const result = await promise;
    return { ...result, ms: performance.now() - started };
}

async function ask(url, { method = 'GET', query = '', body } = {}) {
    return timed(
        fetch(url + query, {
            method,
            headers: body ? { 'Content-Type': 'application/json' } : {},
            body: body && JSON.stringify(body),
        }).then(async (res) => {
            const text = await res.text();
            let json;
            try {
                json = JSON.parse(text);
            } catch {}
            return { status: res.status, retryAfter: res.headers.get('retry-after'), text, json };
        })
    );
}

/**
 * Asks for the kept list and a preflight, again and again, until stopped; collects the slowest
 * answer and any that was not a success.
 */
function probeKept(url) {
    const seen = { slowest: 0, failures: [], count: 0 };
    let running = true;
    const loop = (async () => {
        while (running) {
            for (const r of [await ask(url, { query: '?action=list&tier=200' }), await ask(url, { method: 'OPTIONS' })]) {
                seen.count++;
                seen.slowest = Math.max(seen.slowest, r.ms);
                if (r.status !== 200 && r.status !== 204) seen.failures.push(r.status);
            }
            await sleep(20);
        }
    })();
    return {
        stop: async () => {
            running = false;
            await loop;
            return seen;
        },
    };
}

const storedRows = (db) => psql(db, 'SELECT id, firstname FROM entries').split('\n').filter(Boolean).map((l) => l.split('|'));

/** Every entry with a name given once, stored once, and every acknowledged id still there; rows are [id, firstname]. */
function checkStored(rows, submits) {
    const byName = new Map();
    for (const [id, name] of rows) byName.set(name, [...(byName.get(name) ?? []), Number(id)]);
    const twice = [...byName].filter(([, ids]) => ids.length > 1);
    assert.deepEqual(twice, [], 'no submit is stored twice');
    const lost = submits.filter((s) => s.acknowledged && !(byName.get(s.name) ?? []).includes(s.acknowledged));
    assert.deepEqual(lost, [], 'no acknowledged entry is lost');
}

/** Sends an entry (again, with the same body) and notes what became of it. */
async function submit(url, record) {
    const r = await ask(url, { method: 'POST', body: entry({ firstname: record.name, throws: 9 + (record.n % 5) }) });
    record.answers.push(r.json?.error ?? (r.json?.ok ? 'ok' : `HTTP ${r.status}`));
    if (r.json?.ok) record.acknowledged = r.json.id;
    return r;
}

function assertGerman(r, what) {
    assert.ok(r.json?.ok === true || [TRY_LATER, RESTARTING, UNREACHABLE].includes(r.json?.error), `${what}: ${r.status} ${r.text}`);
}

/** A server reaching its database through the proxy, with a kept list of tier 200 and the tiers. */
async function behindProxy(t) {
    const tmp = freshDbPath();
    t.after(tmp.remove);
    const socketDir = tmp.db.match(/[?&]host=([^&]+)/)[1];
    const proxy = await startProxy({ path: `${socketDir}/.s.PGSQL.5432` });
    t.after(proxy.close);
    const viaProxy = tmp.db.replace(/@\/([^?]+)\?.*$/, `@127.0.0.1:${proxy.port}/$1`);
    const server = await startServer({ db: viaProxy, extraArgs: FAST_LIMITS });
    t.after(() => server.proc.kill('SIGKILL'));
    const first = await submit(server.url, { name: 'Vorher', n: 0, answers: [] });
    assert.equal(first.json.ok, true);
    assert.equal((await ask(server.url, { query: '?action=list&tier=200' })).json.entries.length, 1);
    assert.equal((await ask(server.url, { query: '?action=tiers' })).json.ok, true);
    return { db: tmp.db, proxy, server };
}

async function stopsCleanly(server) {
    const { code, signal, ms } = await timed(server.stop().then((e) => ({ ...e })));
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, 'exits 0');
    assert.ok(ms < BOUND.stop, `stopped in ${ms.toFixed(0)} ms`);
}

const silentDatabase = [
    {
        name: 'blackhole during a list miss: the miss is refused with Retry-After, kept lists go on',
        async during({ server, submits }) {
            const miss = await ask(server.url, { query: '?action=list&tier=400' });
            assert.equal(miss.status, 503, miss.text);
            assert.equal(miss.retryAfter, '1');
            assert.match(miss.json.error, /wird gerade geladen/);
            assert.ok(miss.ms < BOUND.miss, `miss answered after ${miss.ms.toFixed(0)} ms`);
            const refused = await submit(server.url, (submits[0] = { name: 'Waehrend', n: 1, answers: [] }));
            assertGerman(refused, 'entry');
            assert.ok(refused.ms < BOUND.entry, `entry answered after ${refused.ms.toFixed(0)} ms`);
        },
        async after({ server }) {
            for (let i = 0; i < 50 && (await ask(server.url, { query: '?action=list&tier=400' })).status !== 200; i++) await sleep(200);
            assert.equal((await ask(server.url, { query: '?action=list&tier=400' })).status, 200, 'the miss is read once the database answers');
        },
    },
    {
        name: 'blackhole during an entry batch: refused within the deadline, a resubmit is stored once',
        async during({ server, submits }) {
            const sent = Array.from({ length: 6 }, (_, i) => (submits[i] = { name: `Stapel${i}`, n: i, answers: [] }));
            const answers = await Promise.all(sent.map((s) => submit(server.url, s)));
            for (const r of answers) {
                assertGerman(r, 'entry');
                assert.ok(r.ms < BOUND.entry, `entry answered after ${r.ms.toFixed(0)} ms`);
            }
        },
    },
    {
        name: 'blackhole of the open connections, the LISTEN one among them: noticed, re-established, lists read again',
        newToo: false,
        async during({ server, db }) {
            // Another server's entry, made while this one's LISTEN connection hears nothing.
            psql(db, "INSERT INTO entries (tier, throws, credits, firstname, lastname) VALUES (200, 5, 200, 'Anderswo', 'Berger')");
            const started = performance.now();
            let listed = false;
            while (!listed && performance.now() - started < 15000) {
                listed = (await ask(server.url, { query: '?action=list&tier=200' })).json.entries.some((e) => e.firstname === 'Anderswo');
                await sleep(100);
            }
            assert.ok(listed, 'the entry made elsewhere shows once the LISTEN connection is replaced');
            console.log(`entry made elsewhere listed ${(performance.now() - started).toFixed(0)} ms after its LISTEN connection went silent`);
        },
    },
];

describe('faults between the server and PostgreSQL', { skip: !onPostgres && 'no PostgreSQL cluster (server.http.postgres runs these)' }, () => {
    for (const fault of silentDatabase) {
        test(fault.name, async (t) => {
            const setup = await behindProxy(t);
            const submits = [];
            const probe = probeKept(setup.server.url);
            setup.proxy.blackhole({ newToo: fault.newToo ?? true });
            await fault.during({ ...setup, submits });
            setup.proxy.restore();
            const kept = await probe.stop();
            assert.deepEqual(kept.failures, [], 'kept lists and preflights are answered');
            assert.ok(kept.slowest < BOUND.cached, `slowest kept answer ${kept.slowest.toFixed(0)} ms of ${kept.count}`);

            await fault.after?.(setup);
            // What was refused is sent again, as the player would: stored once, answered ok.
            for (const s of submits.filter((s) => !s.acknowledged)) {
                for (let i = 0; i < 20 && !s.acknowledged; i++) (await submit(setup.server.url, s), s.acknowledged || (await sleep(250)));
                assert.ok(s.acknowledged, `${s.name}: ${s.answers.join(' / ')}`);
            }
            checkStored(storedRows(setup.db), submits);
            await stopsCleanly(setup.server);
        });
    }

    test('SIGTERM while the database is silent: the entry under way is refused, exit 0 within 5 s', async (t) => {
        const { server, proxy, db } = await behindProxy(t);
        // A list not yet read, so that the answers' own thread waits on the silent database too.
        proxy.blackhole();
        const missing = ask(server.url, { query: '?action=list&tier=600' });
        const record = { name: 'Beimhalt', n: 3, answers: [] };
        const pending = submit(server.url, record);
        await sleep(300);
        await stopsCleanly(server);
        assertGerman(await pending, 'entry under way');
        assert.ok([200, 503].includes((await missing).status));
        proxy.restore();
        checkStored(storedRows(db), [record]);
    });

    test('PostgreSQL restarted under load: kept lists go on, entries are answered in German, none lost or doubled', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db, extraArgs: FAST_LIMITS });
        t.after(() => server.proc.kill('SIGKILL'));
        assert.equal((await submit(server.url, { name: 'Vorher', n: 0, answers: [] })).json.ok, true);
        await ask(server.url, { query: '?action=list&tier=200' });

        const submits = [];
        let running = true;
        const writer = async (w) => {
            for (let n = w; running; n += 4) {
                const r = await submit(server.url, (submits[n] = { name: `Last${n}`, n, answers: [] }));
                assertGerman(r, 'entry');
                assert.ok(r.ms < BOUND.entry, `entry answered after ${r.ms.toFixed(0)} ms`);
            }
        };
        const probe = probeKept(server.url);
        const load = Array.from({ length: 4 }, (_, w) => writer(w));
        await sleep(300);
        await restartCluster();
        await sleep(1500);
        running = false;
        await Promise.all(load);
        const kept = await probe.stop();
        assert.deepEqual(kept.failures, []);
        assert.ok(kept.slowest < BOUND.cached, `slowest kept answer ${kept.slowest.toFixed(0)} ms`);

        const sent = submits.filter(Boolean);
        for (const s of sent.filter((s) => !s.acknowledged)) {
            for (let i = 0; i < 20 && !s.acknowledged; i++) (await submit(server.url, s), s.acknowledged || (await sleep(250)));
        }
        t.diagnostic(`${sent.length} entries, ${sent.filter((s) => s.answers.length > 1).length} sent again after a refusal`);
        checkStored(storedRows(tmp.db), sent);
        await stopsCleanly(server);
    });
});

describe('a stop while entries stream in through nginx', () => {
    test('SIGTERM with kept-alive upstream connections: every entry answered, none lost or doubled, exit 0 within 5 s', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db, extraArgs: FAST_LIMITS });
        t.after(() => server.proc.kill('SIGKILL'));
        const nginx = await startNginx(`${tmp.dir}/nginx`, server.port);
        t.after(nginx.stop);

        // Each entry from an address of its own: nginx limits entries per address.
        const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
        t.after(() => agent.destroy());
        const post = (n, body) =>
            new Promise((resolve) => {
                const data = JSON.stringify(body);
                const req = http.request(
                    nginx.url,
                    { method: 'POST', localAddress: `127.20.${Math.floor(n / 254)}.${1 + (n % 254)}`, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } },
                    (res) => {
                        let text = '';
                        res.on('data', (d) => (text += d));
                        res.on('end', () => {
                            let json;
                            try {
                                json = JSON.parse(text);
                            } catch {}
                            resolve({ status: res.status, text, json });
                        });
                    }
                );
                req.on('error', (e) => resolve({ status: 0, text: String(e) }));
                req.end(data);
            });

        const submits = [];
        let next = 0;
        let stopped = null;
        let gone = false;
        const sender = async () => {
            while (!gone) {
                const n = next++;
                const record = (submits[n] = { name: `Strom${n}`, n, answers: [] });
                const r = await post(n, entry({ firstname: record.name, throws: 9 + (n % 5) }));
                record.answers.push(r.json?.error ?? (r.json?.ok ? 'ok' : `HTTP ${r.status}`));
                if (r.json?.ok) record.acknowledged = r.json.id;
                else assertGerman(r, `entry ${n}`);
                if (!stopped && submits.filter((s) => s?.acknowledged).length >= 100) {
                    stopped = timed(server.stop().then((e) => ({ ...e })));
                    stopped.then(() => (gone = true));
                }
            }
        };
        await Promise.all(Array.from({ length: 12 }, sender));
        const exit = await stopped;
        assert.deepEqual({ code: exit.code, signal: exit.signal }, { code: 0, signal: null }, 'exits 0');
        assert.ok(exit.ms < BOUND.stop, `stopped in ${exit.ms.toFixed(0)} ms`);
        assert.ok(!server.log().some((l) => /abort|panic/i.test(l)), 'never aborts');
        const sent = submits.filter(Boolean);
        const refusals = new Map();
        for (const s of sent) if (!s.acknowledged) refusals.set(s.answers[0], (refusals.get(s.answers[0]) ?? 0) + 1);
        t.diagnostic(`${sent.filter((s) => s.acknowledged).length} acknowledged, refused: ${JSON.stringify([...refusals])}`);

        // Back up on the same port; what was refused is sent again, as the player would.
        const again = await startServer({ db: tmp.db, extraArgs: ['--port', String(server.port), '--list-limit', '100000'] });
        t.after(again.stop);
        for (const s of sent.filter((s) => !s.acknowledged)) {
            const r = await submit(again.url, s);
            assert.equal(r.json?.ok, true, r.text);
        }
        const listed = (await ask(again.url, { query: '?action=list&tier=200' })).json.entries;
        checkStored(listed.map((e) => [e.id, e.firstname]), sent);
    });
});

describe('an entry sent again', () => {
    test('the same entry within two minutes, its first answer lost, is answered with the stored one and stored once', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db, extraArgs: ['--list-limit', '1000'] });
        t.after(server.stop);
        const record = { name: 'Nochmal', n: 0, answers: [] };
        const first = await submit(server.url, record);
        const again = await submit(server.url, record);
        const other = await submit(server.url, { name: 'Nochmal', n: 1, answers: [] });
        assert.deepEqual([again.json.ok, again.json.id, again.json.rank], [true, first.json.id, first.json.rank]);
        assert.notEqual(other.json.id, first.json.id, 'another score under the same name is another entry');
        // Twice at once, most likely in one batch; a name that quotes, escapes and separates.
        const name = 'Zu"gleich\\, {x}';
        const twice = await Promise.all([0, 1].map(() => submit(server.url, { name, n: 0, answers: [] })));
        assert.deepEqual(twice.map((r) => r.json.ok), [true, true]);
        assert.equal(twice[1].json.id, twice[0].json.id);
        const listed = (await ask(server.url, { query: '?action=list&tier=200' })).json.entries;
        assert.equal(listed.filter((e) => e.id === first.json.id).length, 1);
        assert.deepEqual(listed.filter((e) => e.id === twice[0].json.id).map((e) => e.firstname), [name]);
        assert.equal(listed.length, 3);
    });
});
