// Several servers on one PostgreSQL database: each one's lists follow the others', a restarted
// database and a killed server lose no acknowledged entry, and an SQLite database moves over whole.
// Runs only where the test command started a cluster (server.http.postgres).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { entry, freshDbPath, get, post, runCommand, startServer } from './helpers/server.mjs';
import { freshDatabase, onPostgres, psql, restartCluster } from './helpers/postgres.mjs';

const TRY_LATER = 'Der Eintrag konnte nicht gespeichert werden. Bitte versuch es später noch einmal.';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function listOf(url, tier = 200) {
    return (await get(url, `?action=list&tier=${tier}`)).json.entries;
}

async function startPair(t, db) {
    const servers = [await startServer({ db, extraArgs: ['--list-limit', '2000'] }), await startServer({ db, extraArgs: ['--list-limit', '2000'] })];
    for (const s of servers) t.after(s.stop);
    return servers;
}

/** Polls until `check` holds (the servers hear of each other's entries asynchronously); returns the ms it took. */
async function waitFor(check, what, timeoutMs = 10000) {
    const start = performance.now();
    while (!(await check())) {
        if (performance.now() - start > timeoutMs) throw new Error(`not within ${timeoutMs} ms: ${what}`);
        await sleep(2);
    }
    return performance.now() - start;
}

function storedIds(db) {
    return new Set(psql(db, 'SELECT id FROM entries').split('\n').filter(Boolean).map(Number));
}

describe('two servers on one PostgreSQL database', { skip: !onPostgres && 'no PostgreSQL cluster (server.http.postgres runs these)' }, () => {
    test("an entry through one server shows on the other's lists and tiers; ties rank by the earlier entry on both", async (t) => {
        const tmp = freshDatabase();
        t.after(tmp.remove);
        const [a, b] = await startPair(t, tmp.db);

        // Both have the lists in memory before anything is entered.
        assert.deepEqual(await listOf(a.url), []);
        assert.deepEqual(await listOf(b.url), []);
        assert.deepEqual((await get(b.url, '?action=tiers')).json.tiers, []);

        const delays = [];
        const ids = [];
        for (const [i, [server, other]] of [[a, b], [b, a], [a, b], [b, a]].entries()) {
            const r = await post(server.url, entry({ firstname: `Gleich${i}`, throws: 11 }));
            assert.equal(r.json.ok, true, r.text);
            assert.equal(r.json.rank, i + 1, 'an equal score ranks below the earlier entries');
            ids.push(r.json.id);
            delays.push(await waitFor(async () => (await listOf(other.url)).some((e) => e.id === r.json.id), `entry ${i} on the other server`));
        }
        t.diagnostic(`entry on one server visible on the other after ${delays.map((d) => d.toFixed(1)).join(', ')} ms`);

        const expected = ids.map((id, i) => ({ id, rank: i + 1, firstname: `Gleich${i}`, lastname: 'Berger', throws: 11 }));
        assert.deepEqual(await listOf(a.url), expected);
        assert.deepEqual(await listOf(b.url), expected);

        const other = await post(b.url, entry({ tier: 400, credits: 400, throws: 19 }));
        assert.equal(other.json.ok, true, other.text);
        await waitFor(async () => (await get(a.url, '?action=tiers')).json.tiers.length === 2, 'the new tier on the other server');
        assert.deepEqual((await get(a.url, '?action=tiers')).json.tiers, [200, 400]);

        // The maker's deletion reaches both servers.
        assert.equal((await runCommand(['delete', '--id', String(ids[1]), '--db', tmp.db])).status, 0);
        for (const s of [a, b]) {
            await waitFor(async () => (await listOf(s.url)).length === 3, 'the deletion on both servers');
            assert.deepEqual((await listOf(s.url)).map((e) => [e.rank, e.id]), [[1, ids[0]], [2, ids[2]], [3, ids[3]]]);
        }
        // And their places of the tier: the next equal score on each stands right below the rest.
        for (const [i, s] of [a, b].entries()) {
            const next = await post(s.url, entry({ firstname: `Danach${i}`, lastname: 'Berger', throws: 11 }));
            assert.equal(next.json.rank, 4 + i, next.text);
        }
    });

    test('entries through both servers at once: places as committed, the same list on both', async (t) => {
        const tmp = freshDatabase();
        t.after(tmp.remove);
        const servers = await startPair(t, tmp.db);

        const answers = await Promise.all(
            Array.from({ length: 160 }, (_, n) => post(servers[n % 2].url, entry({ firstname: `Gast${n}`, throws: 9 + ((n * 5) % 7) })))
        );
        for (const r of answers) assert.equal(r.json?.ok, true, r.text);

        await waitFor(async () => (await Promise.all(servers.map((s) => listOf(s.url)))).every((l) => l.length === 160), 'all entries on both');
        const [listA, listB] = await Promise.all(servers.map((s) => listOf(s.url)));
        assert.deepEqual(listA, listB);
        const sorted = [...listA].sort((x, y) => x.throws - y.throws || x.id - y.id).map((e, i) => ({ ...e, rank: i + 1 }));
        assert.deepEqual(listA, sorted);
        for (const r of answers) {
            const own = listA.find((e) => e.id === r.json.id);
            const before = listA.filter((e) => e.id < own.id && e.throws <= own.throws).length;
            assert.equal(r.json.rank, before + 1, `place of entry ${own.id}`);
        }
    });

    test('the database restarted under load: entries meanwhile are refused with "try later", none acknowledged is lost', async (t) => {
        const tmp = freshDatabase();
        t.after(tmp.remove);
        const servers = await startPair(t, tmp.db);
        const acknowledged = [];
        const refusals = new Map();
        let stop = false;
        let n = 0;

        const writer = async () => {
            while (!stop) {
                const i = n++;
                const r = await post(servers[i % 2].url, entry({ firstname: `Neu${i}`, throws: 9 + (i % 5) })).catch((e) => ({ error: e }));
                if (r.json?.ok) acknowledged.push(r.json.id);
                else {
                    const why = r.json?.error ?? String(r.error ?? r.text);
                    refusals.set(why, (refusals.get(why) ?? 0) + 1);
                }
            }
        };
        const reader = async () => {
            while (!stop) {
                for (const s of servers) {
                    const r = await get(s.url, '?action=list&tier=200');
                    assert.ok(r.status === 200 || r.status === 503, `list answered with ${r.status}`);
                }
            }
        };
        const load = [...Array.from({ length: 8 }, writer), reader()];

        await waitFor(() => acknowledged.length >= 50, 'entries before the restart', 60000);
        await restartCluster();
        const afterRestart = acknowledged.length;
        await waitFor(() => acknowledged.length >= afterRestart + 50, 'entries acknowledged again after the restart', 60000);
        stop = true;
        await Promise.all(load);

        t.diagnostic(`${acknowledged.length} acknowledged, refused: ${JSON.stringify([...refusals])}`);
        for (const why of refusals.keys()) assert.equal(why, TRY_LATER);
        assert.ok(servers.some((s) => s.log().some((l) => /store error: PostgreSQL: /.test(l))), 'the cause is logged');

        const stored = storedIds(tmp.db);
        assert.deepEqual(acknowledged.filter((id) => !stored.has(id)), [], 'no acknowledged entry is lost');

        // Both listen again: an entry through one shows on the other.
        const late = await post(servers[0].url, entry({ firstname: 'Spaet', throws: 9 }));
        assert.equal(late.json.ok, true, late.text);
        await waitFor(async () => (await listOf(servers[1].url)).some((e) => e.id === late.json.id), 'the late entry on the other server');
    });

    test('kill -9 of one server in a burst through both: no acknowledged entry lost, the other serves on', async (t) => {
        const tmp = freshDatabase();
        t.after(tmp.remove);
        const [victim, survivor] = await startPair(t, tmp.db);
        const acknowledged = [];
        let next = 0;
        let killed = null;

        const worker = async (w) => {
            while (next < 800) {
                const i = next++;
                const server = w % 2 === 0 ? victim : survivor;
                const r = await post(server.url, entry({ firstname: `Burst${i}`, throws: 9 + (i % 7) })).catch(() => null);
                if (r?.json?.ok) acknowledged.push(r.json.id);
                if (acknowledged.length >= 200 && !killed) killed = victim.kill9();
            }
        };
        await Promise.all(Array.from({ length: 24 }, (_, w) => worker(w)));
        assert.equal((await killed).signal, 'SIGKILL');

        const stored = storedIds(tmp.db);
        assert.deepEqual(acknowledged.filter((id) => !stored.has(id)), []);
        const unlisted = async () => {
            const listed = new Set((await listOf(survivor.url)).map((e) => e.id));
            return acknowledged.filter((id) => !listed.has(id));
        };
        await waitFor(async () => (await unlisted()).length === 0, 'every acknowledged entry on the survivor').catch(() => {});
        assert.deepEqual(await unlisted(), [], 'the survivor lists every acknowledged entry');
    });
});

describe('migrate from SQLite', { skip: !onPostgres && 'no PostgreSQL cluster (server.http.postgres runs these)' }, () => {
    test('moves every entry with its id, place and time; a second run and a missing file are refused', async (t) => {
        // The source is always SQLite, whatever backend the other tests use.
        const { mkdtempSync, rmSync, existsSync } = await import('node:fs');
        const os = await import('node:os');
        const dir = mkdtempSync(`${os.tmpdir()}/quirlo-migrate-`);
        t.after(() => rmSync(dir, { recursive: true, force: true }));
        const file = `${dir}/highscores.db`;

        const sqlite = await startServer({ db: file });
        t.after(sqlite.stop);
        const submit = async (fields) => {
            const r = await post(sqlite.url, entry(fields));
            assert.equal(r.json?.ok, true, r.text);
            return r.json;
        };
        await submit({ firstname: 'Anna', lastname: 'Back\\slash "Zitat"', address: 'Hof 1 \\ Tor', contest: true, throws: 12 });
        await submit({ firstname: 'Berta', throws: 12 });
        await submit({ firstname: 'Zoë', lastname: 'Ünal', contest: true, throws: 10 });
        await submit({ firstname: 'Dora', tier: 400, credits: 400, throws: 19 });
        const newest = await submit({ firstname: 'Gelöscht', throws: 30 });
        await sqlite.stop();
        assert.equal((await runCommand(['delete', '--id', String(newest.id), '--db', file])).status, 0);
        const before = {
            list: null,
            csv: (await runCommand(['export-contest', '--tier', '200', '--db', file])).stdout,
        };
        const again = await startServer({ db: file });
        t.after(again.stop);
        before.list = await listOf(again.url);
        await again.stop();

        const target = freshDatabase();
        t.after(target.remove);
        // A password in the address never shows in the output.
        const withPassword = target.db.replace('quirlo@', 'quirlo:geheim@');
        const moved = await runCommand(['migrate', '--from', file, '--to', withPassword]);
        assert.equal(moved.status, 0, moved.stderr);
        assert.match(moved.stdout, /^4 Einträge nach postgresql:\/\/quirlo@.* übernommen\.\n$/);
        assert.doesNotMatch(moved.stdout + moved.stderr, /geheim/);

        assert.equal((await runCommand(['export-contest', '--tier', '200', '--db', target.db])).stdout, before.csv, 'entrants, places and times');
        const server = await startServer({ db: target.db });
        t.after(server.stop);
        assert.deepEqual(await listOf(server.url), before.list);
        assert.deepEqual((await get(server.url, '?action=tiers')).json.tiers, [200, 400]);
        const next = await post(server.url, entry({ firstname: 'Emil', throws: 11 }));
        assert.ok(next.json.id > newest.id, 'no id is handed out twice, not even a deleted one');
        assert.equal(next.json.rank, 2);

        const twice = await runCommand(['migrate', '--from', file, '--to', target.db]);
        assert.equal(twice.status, 1);
        assert.match(twice.stderr, /schon Einträge/);
        assert.equal(psql(target.db, 'SELECT count(*) FROM entries'), '5', 'nothing copied twice');

        const missing = await runCommand(['migrate', '--from', `${dir}/fehlt.db`, '--to', freshDbPath().db]);
        assert.equal(missing.status, 1);
        assert.ok(!existsSync(`${dir}/fehlt.db`), 'no empty database is created in its place');
        assert.equal((await runCommand(['migrate', '--from', file, '--to', file])).status, 2);
    });
});
