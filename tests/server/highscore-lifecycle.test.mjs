// The server as a process: clean stop, no acknowledged entry lost to a kill, the maker's commands.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { describe, test } from 'node:test';
import { onPostgres } from './helpers/postgres.mjs';
import { entry, freshDbPath, get, post, runCommand, startServer } from './helpers/server.mjs';

async function listAll(url, tier) {
    return (await get(url, `?action=list&tier=${tier}`)).json.entries;
}

describe('process lifecycle', () => {
    test('SIGTERM stops the server cleanly and the entries are there after a restart', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const first = await startServer({ db: tmp.db });
        const added = await post(first.url, entry({ firstname: 'Sepp', throws: 11 }));
        assert.equal(added.json.ok, true);

        const { code, signal } = await first.stop();
        assert.deepEqual({ code, signal }, { code: 0, signal: null });
        assert.match(first.log().at(-1), /stopped/);
        assert.ok(!existsSync(`${tmp.db}-wal`), 'the log was folded into the database on close');

        const second = await startServer({ db: tmp.db });
        t.after(second.stop);
        const entries = await listAll(second.url, 200);
        assert.deepEqual(
            entries.map((e) => [e.id, e.firstname, e.throws]),
            [[added.json.id, 'Sepp', 11]]
        );
    });

    test('a kill -9 in the middle of a burst loses no entry that was answered with ok', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        // Enough writers at once that entries are committed in batches, and readers beside them.
        const TOTAL = 1500;
        const WORKERS = 48;
        const KILL_AFTER = 300;
        const acknowledged = [];
        let next = 0;
        let killed = null;

        const worker = async () => {
            while (next < TOTAL) {
                const n = next++;
                try {
                    const r = await post(server.url, entry({ firstname: `Burst${n}`, throws: 9 + (n % 7) }));
                    if (r.json?.ok) acknowledged.push({ id: r.json.id, name: `Burst${n}` });
                } catch {
                    // the server is gone; whatever was not answered may or may not be stored
                }
                if (acknowledged.length >= KILL_AFTER && !killed) killed = server.kill9();
            }
        };
        const reader = async () => {
            while (!killed) await get(server.url, '?action=list&tier=200').catch(() => {});
        };
        await Promise.all([...Array.from({ length: WORKERS }, worker), reader(), reader()]);
        const exit = await killed;
        assert.equal(exit.signal, 'SIGKILL');
        assert.ok(acknowledged.length < TOTAL, 'the kill came in the middle of the burst');

        const again = await startServer({ db: tmp.db, extraArgs: ['--list-limit', String(TOTAL)] });
        t.after(again.stop);
        const stored = new Map((await listAll(again.url, 200)).map((e) => [e.id, e.firstname]));
        const lost = acknowledged.filter((a) => stored.get(a.id) !== a.name);
        assert.deepEqual(lost, []);
        assert.ok(acknowledged.length >= KILL_AFTER);
    });
});

describe("the maker's commands", () => {
    test('export-contest lists the contest entrants of one tier as CSV, delete removes an entry at once', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(server.stop);

        const submit = async (fields) => (await post(server.url, entry(fields))).json;
        const a = await submit({ firstname: 'Anna', lastname: 'Quote"Mark', address: 'Hof 1, Dorf', contest: true, throws: 12 });
        const b = await submit({ firstname: 'Berta', lastname: 'Ohne', address: 'Weg 2', contest: false, throws: 10 });
        const c = await submit({ firstname: '=HYPERLINK("x")', lastname: 'Formel', address: '+49 1', contest: true, throws: 14 });
        await submit({ firstname: 'Dora', lastname: 'Anders', contest: true, tier: 400, credits: 400, throws: 19 });

        const csv = await runCommand(['export-contest', '--tier', '200', '--db', tmp.db]);
        assert.equal(csv.status, 0, csv.stderr);
        assert.ok(csv.stdout.startsWith('\ufeff'), 'UTF-8 with a byte-order mark, for spreadsheets');
        const rows = (text) => text.replace(/^\ufeff/, '').split('\r\n').filter(Boolean).map((l) => l.replace(/;"[^"]*Z"$/, ''));
        assert.deepEqual(rows(csv.stdout), [
            'stufe;id;platz;vorname;nachname;adresse;wuerfe;credits;eingetragen',
            `200;${a.id};2;"Anna";"Quote""Mark";"Hof 1, Dorf";12;200`,
            `200;${c.id};3;"'=HYPERLINK(""x"")";"Formel";"'+49 1";14;200`,
        ]);

        // Dora entered the contest without an address: nobody could send her a prize.
        const all = await runCommand(['export-contest', '--tier', 'all', '--db', tmp.db]);
        assert.equal(all.status, 0, all.stderr);
        assert.deepEqual(rows(all.stdout), rows(csv.stdout));
        assert.match(all.stderr, /1 Teilnahme\(n\) ohne Adresse ausgelassen/);

        const removed = await runCommand(['delete', '--id', String(b.id), '--db', tmp.db]);
        assert.equal(removed.status, 0, removed.stderr);
        const entries = await listAll(server.url, 200);
        assert.deepEqual(
            entries.map((e) => [e.rank, e.firstname]),
            [
                [1, 'Anna'],
                [2, '=HYPERLINK("x")'],
            ],
            'the running server shows the list without the deleted entry'
        );

        const again = await runCommand(['delete', '--id', String(b.id), '--db', tmp.db]);
        assert.equal(again.status, 1);
        assert.equal((await runCommand(['export-contest', '--tier', '250', '--db', tmp.db])).status, 2);

        // A new entry never gets the id of a deleted one: the page marks its row by id.
        const d = await submit({ firstname: 'Emil', lastname: 'Neu', throws: 30 });
        assert.ok(d.id > c.id);
        assert.equal(d.rank, 3, 'the place counts without the deleted entry');
    });
});

describe('backups', { skip: onPostgres && 'PostgreSQL is backed up with pg_dump' }, () => {
    test('a backup taken while entries come in holds every entry answered before it began', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(server.stop);

        const before = [];
        for (let n = 0; n < 40; n++) before.push((await post(server.url, entry({ firstname: `Vorher${n}` }))).json.id);

        // Entries keep coming while the copy is made; they are in the log, not yet in the file.
        let burst = true;
        const writer = (async () => {
            while (burst) await post(server.url, entry({ firstname: 'Waehrend' }));
        })();
        const copy = `${tmp.dir}/sicherung.db`;
        const made = await runCommand(['backup', '--to', copy, '--db', tmp.db]);
        burst = false;
        await writer;
        assert.equal(made.status, 0, made.stderr);
        assert.match(made.stdout, /Sicherung mit \d+ Einträgen/);

        const restored = await startServer({ db: copy, extraArgs: ['--list-limit', '100000'] });
        t.after(restored.stop);
        const ids = new Set((await listAll(restored.url, 200)).map((e) => e.id));
        assert.deepEqual(before.filter((id) => !ids.has(id)), []);
        assert.ok(!existsSync(`${copy}.part`));
    });
});
