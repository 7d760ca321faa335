// The rules' plain functions: tiers, the saved game's conversions and the German texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as R from '../../web/game/rules/rules.js';

test('throw counts and the Game Over text in German', () => {
    assert.deepEqual([0, 1, 2, 11].map(R.throwCountText), ['0 Würfe', '1 Wurf', '2 Würfe', '11 Würfe']);
    assert.equal(
        R.gameOverText(6, 20, 1),
        '6 Maß stehen auf dem Tisch und keiner trinkt sie mehr aus. Du hast 20 Credits in 1 Wurf geschafft.'
    );
    assert.ok(R.gameOverText(7, 0, 3).endsWith('Du hast 0 Credits in 3 Würfen geschafft.'));
});

test('a tier is recorded once, with the throws before the one that reached it', () => {
    // Ten hits in ten throws: the award of the tenth comes while nine throws are counted.
    let credits = 0;
    let nextTier = 200;
    let pending = false;
    let recorded = null;
    for (let throws = 0; throws < 10; ++throws) {
        credits += 20;
        const tier = R.tierReached(credits, nextTier, pending, throws);
        if (tier) {
            recorded = tier;
            nextTier = tier.nextTier;
            pending = true;
        }
    }
    assert.deepEqual({ ...recorded }, { pendingTier: 200, nextTier: 400, throwsAtWin: 9 });

    assert.deepEqual({ ...R.tierReached(400, 400, false, 19) }, { pendingTier: 400, nextTier: 600, throwsAtWin: 19 });
    assert.equal(R.tierReached(400, 400, true, 19), null, 'not while an entry is pending');
    assert.equal(R.tierReached(380, 400, false, 19), null);
    assert.equal(R.tierReached(1000, 200, false, 3).nextTier, 400, 'one tier per award, even far past it');
});

test('abandoned glasses are those at rest other than the current one', () => {
    const current = { gmode: 'rest' };
    const pool = [current, { gmode: 'rest' }, { gmode: 'floor' }, { gmode: 'slide' }, { gmode: 'gone' }, { gmode: 'rest' }];
    assert.equal(R.countAbandoned(pool, current), 2);
});

test('the saved game: key order, lenient reading and an identity only with both names', () => {
    assert.equal(
        JSON.stringify(R.savedGame({ credits: 0, throwCount: 0, nextTier: 200, muted: false, identity: null })),
        '{"credits":0,"throwCount":0,"nextTier":200,"muted":false,"first":"","last":"","contest":false}'
    );
    const who = { firstname: 'Anna', lastname: 'Huber', address: 'Hauptstr. 1', contest: true };
    const json = JSON.stringify(R.savedGame({ credits: 40, throwCount: 3, nextTier: 200, muted: true, identity: who }));
    assert.equal(json, '{"credits":40,"throwCount":3,"nextTier":200,"muted":true,"first":"Anna","last":"Huber","contest":true}');

    const cases = [
        [{ credits: -5, throwCount: '7', nextTier: 0 }, 0, 7, 200],
        [{ credits: 2.9, throwCount: -2.9, nextTier: 450 }, 2, 0, 450],
        [{ credits: 'viel', throwCount: null, nextTier: '600' }, 0, 0, 600],
        [{ credits: 2 ** 32 + 60, throwCount: 2 ** 31, nextTier: 2 ** 32 + 400 }, 60, 0, 400],
        [{}, 0, 0, 200],
    ];
    for (const [st, credits, throwCount, nextTier] of cases) {
        const r = R.readSavedGame(st);
        assert.deepEqual([r.credits, r.throwCount, r.nextTier], [credits, throwCount, nextTier], JSON.stringify(st));
    }

    assert.equal(R.readSavedGame({ first: 'Anna', last: '' }).identity, null);
    assert.equal(R.readSavedGame({ last: 'Huber' }).identity, null);
    assert.deepEqual(
        { ...R.readSavedGame({ first: 'Anna', last: 'Huber', contest: 1 }).identity },
        { firstname: 'Anna', lastname: 'Huber', address: '', contest: true }
    );
    assert.deepEqual([true, false, 'true', 1].map((m) => R.readSavedGame({ muted: m }).muted), [true, false, false, false]);
});

test('a restored name is kept only up to the entry form\'s 60 characters', () => {
    const long = R.readSavedGame({ first: 'x'.repeat(100_000), last: 'Berger', contest: true });
    assert.deepEqual(long.identity, { firstname: 'x'.repeat(60), lastname: 'Berger', address: '', contest: true });
    assert.equal(R.savedGame({ ...long, identity: long.identity }).first.length, 60, 'and saved back so');
    // A character of two UTF-16 units is not cut in half.
    assert.equal(R.readSavedGame({ first: 'a'.repeat(59) + '\u{1F37A}', last: 'Bb' }).identity.firstname, 'a'.repeat(59));
    assert.equal(R.readSavedGame({ first: 'a'.repeat(58) + '\u{1F37A}', last: 'Bb' }).identity.firstname.length, 60);
});
