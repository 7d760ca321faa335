// Entries arriving together: committed together, ranked as committed, and never in the way of lists.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { entry, freshDbPath, get, post, startServer } from './helpers/server.mjs';
import { holdWriteLock } from './helpers/sqlite-lock.mjs';

describe('entries arriving together', () => {
    test('each answer tells the place its entry had when it was committed', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db, extraArgs: ['--list-limit', '500'] });
        t.after(server.stop);

        const throwsOf = (n) => 9 + ((n * 7) % 13);
        const answers = await Promise.all(
            Array.from({ length: 120 }, (_, n) => post(server.url, entry({ firstname: `Gast${n}`, throws: throwsOf(n) })))
        );
        for (const a of answers) assert.equal(a.json?.ok, true, a.text);

        const list = (await get(server.url, '?action=list&tier=200')).json.entries;
        assert.equal(list.length, 120);
        const sorted = [...list].sort((a, b) => a.throws - b.throws || a.id - b.id);
        assert.deepEqual(list, sorted.map((e, i) => ({ ...e, rank: i + 1 })), 'the list is in order and numbered');

        // Ids follow the order of commits: an entry's place counts the earlier ids that stand before it.
        for (const a of answers) {
            const own = list.find((e) => e.id === a.json.id);
            const before = list.filter((e) => e.id < own.id && e.throws <= own.throws).length;
            assert.equal(a.json.rank, before + 1, `place of entry ${own.id}`);
            assert.ok(a.json.entries.some((e) => e.id === own.id), 'the answer holds its own entry');
        }
    });

    test('lists and tiers are answered while entries wait for the database', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(server.stop);
        const first = await post(server.url, entry({ firstname: 'Erste', throws: 10 }));
        assert.equal(first.json.ok, true);

        const lock = await holdWriteLock(tmp.db);
        let entryAnswered = false;
        const waiting = post(server.url, entry({ firstname: 'Wartend', throws: 11 })).then((r) => {
            entryAnswered = true;
            return r;
        });
        await new Promise((resolve) => setTimeout(resolve, 300));

        const list = await get(server.url, '?action=list&tier=200');
        const tiers = await get(server.url, '?action=tiers');
        assert.equal(entryAnswered, false, 'the entry still waits for the lock');
        assert.deepEqual(list.json.entries.map((e) => e.firstname), ['Erste']);
        assert.deepEqual(tiers.json.tiers, [200]);

        await lock.release();
        const late = await waiting;
        assert.equal(late.json.ok, true, late.text);
        assert.deepEqual(late.json.entries.map((e) => e.firstname), ['Erste', 'Wartend']);
    });

    test('an entry the database cannot take is refused in German and logged with the database error', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(server.stop);

        // Longer than the server waits for a busy database (5 s).
        const lock = await holdWriteLock(tmp.db);
        const refused = await post(server.url, entry());
        await lock.release();
        assert.deepEqual(refused.json, {
            ok: false,
            error: 'Der Eintrag konnte nicht gespeichert werden. Bitte versuch es später noch einmal.',
        });
        // The log comes through a pipe of its own, which may be read after the answer.
        for (let i = 0; i < 50 && !server.log().some((l) => /store error/.test(l)); i++) await new Promise((r) => setTimeout(r, 100));
        assert.ok(server.log().some((l) => /store error: .*(database is locked|lock timeout)/.test(l)), server.log().join('\n'));

        const again = await post(server.url, entry());
        assert.equal(again.json.ok, true, 'the store works again once the lock is gone');
        assert.equal(again.json.rank, 1);
    });

    test('SIGTERM while an entry waits for a locked database refuses the entry and stops cleanly', async (t) => {
        const tmp = freshDbPath();
        t.after(tmp.remove);
        const server = await startServer({ db: tmp.db });
        t.after(() => server.proc.kill('SIGKILL'));
        assert.equal((await post(server.url, entry())).json.ok, true);

        const lock = await holdWriteLock(tmp.db);
        t.after(lock.release);
        const waiting = post(server.url, entry({ firstname: 'Wartend' }));
        await new Promise((resolve) => setTimeout(resolve, 500));
        const stopped = server.stop();

        // Answered before the database gives up waiting (5 s): never acknowledged, never left hanging.
        const started = performance.now();
        const answer = await waiting;
        console.log(`entry waiting for the lock answered ${(performance.now() - started).toFixed(0)} ms after SIGTERM`);
        assert.deepEqual(answer.json, {
            ok: false,
            error: 'Der Eintrag konnte nicht gespeichert werden. Bitte versuch es später noch einmal.',
        });
        assert.deepEqual(await stopped, { code: 0, signal: null });
    });
});
