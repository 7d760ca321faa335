// The page's protocol over real HTTP on loopback: round trips, ranking, every refusal, CORS, privacy.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { entry, freshDbPath, get, post, startServer } from './helpers/server.mjs';

const TEXT = {
    nameMissing: 'Bitte Vor- und Nachnamen eintragen.',
    nameTooLong: 'Vor- und Nachname dürfen höchstens 60 Zeichen lang sein.',
    nameInvalid: 'Der Name enthält unzulässige Zeichen.',
    addressTooLong: 'Die Adresse darf höchstens 255 Zeichen lang sein.',
    addressInvalid: 'Die Adresse ist ungültig.',
    contestInvalid: 'Die Angabe zum Gewinnspiel ist ungültig.',
    throwsInvalid: 'Die Anzahl der Würfe ist ungültig.',
    throwsImpossible: 'So wenige Würfe sind für diese Stufe nicht möglich.',
    tierInvalid: 'Diese Stufe gibt es nicht.',
    creditsTooFew: 'Die Credits reichen für diese Stufe nicht.',
};

let tmp;
let server;

before(async () => {
    tmp = freshDbPath();
    server = await startServer({ db: tmp.db, extraArgs: ['--list-limit', '4'] });
});

after(async () => {
    await server.stop();
    tmp.remove();
});

describe('lists, tiers and entries', () => {
    test('an empty store lists nothing and reports no tiers', async () => {
        const list = await get(server.url, '?action=list&tier=1000');
        assert.equal(list.status, 200);
        assert.deepEqual(list.json, { ok: true, tier: 1000, entries: [] });
        const tiers = await get(server.url, '?action=tiers');
        assert.deepEqual(tiers.json, { ok: true, tiers: [] });
    });

    test('entries rank by fewest throws, ties by the earlier entry, per tier', async () => {
        // [throws, expected rank in the answer to the submission]
        const steps = [
            [12, 1],
            [9, 1],
            [12, 3],
            [9, 2],
            [15, 5],
        ];
        const ids = [];
        for (const [i, [throws, rank]] of steps.entries()) {
            const r = await post(server.url, entry({ firstname: `Gast${i}`, throws, tier: 200, credits: 200 }));
            assert.equal(r.status, 200);
            assert.equal(r.json.ok, true, r.text);
            assert.equal(r.json.rank, rank, `entry ${i}`);
            assert.equal(r.json.tier, 200);
            assert.ok(r.json.entries.some((e) => e.id === r.json.id), 'the answer holds the new entry');
            ids.push(r.json.id);
        }
        assert.equal(new Set(ids).size, ids.length, 'ids are distinct');

        // The list holds four places (--list-limit 4): 9 (Gast1), 9 (Gast3), 12 (Gast0), 12 (Gast2).
        const list = await get(server.url, '?action=list&tier=200');
        assert.deepEqual(
            list.json.entries.map((e) => [e.rank, e.firstname, e.throws, e.id]),
            [
                [1, 'Gast1', 9, ids[1]],
                [2, 'Gast3', 9, ids[3]],
                [3, 'Gast0', 12, ids[0]],
                [4, 'Gast2', 12, ids[2]],
            ]
        );

        await post(server.url, entry({ tier: 400, credits: 420, throws: 30 }));
        const other = await get(server.url, '?action=list&tier=400');
        assert.deepEqual(
            other.json.entries.map((e) => [e.rank, e.throws]),
            [[1, 30]]
        );
        assert.deepEqual((await get(server.url, '?action=tiers')).json.tiers, [200, 400]);
    });

    test('an entry below the listed places is still in its answer, with its own place', async () => {
        const r = await post(server.url, entry({ firstname: 'Letzte', throws: 99 }));
        assert.equal(r.json.ok, true);
        assert.equal(r.json.entries.length, 5);
        assert.deepEqual(r.json.entries.at(-1), { id: r.json.id, rank: r.json.rank, firstname: 'Letzte', lastname: 'Berger', throws: 99 });
        assert.equal(r.json.rank, 6);
    });

    test('names are trimmed and kept as plain data, whatever SQL or markup they contain', async () => {
        const names = [
            ["Robert'); DROP TABLE entries;--", "x' OR '1'='1"],
            ['<img src=x onerror=alert(1)>', '</script><b>fett</b>'],
            ['  Zoë  ', '\u00a0Łukasz\u3000'],
        ];
        for (const [firstname, lastname] of names) {
            const r = await post(server.url, entry({ firstname, lastname, tier: 600, credits: 600, throws: 40 }));
            assert.equal(r.json.ok, true, r.text);
            const mine = r.json.entries.find((e) => e.id === r.json.id);
            assert.deepEqual([mine.firstname, mine.lastname], [firstname.trim(), lastname.trim()]);
        }
        const list = await get(server.url, '?action=list&tier=600');
        assert.equal(list.json.entries.length, 3);
        assert.equal(list.headers.get('content-type'), 'application/json; charset=utf-8');
        assert.equal((await get(server.url, '?action=list&tier=200')).json.entries.length, 4, 'the table survived');
    });
});

describe('refusals', () => {
    const long = (n) => 'x'.repeat(n);
    const cases = [
        ['first name of one letter after trimming', { firstname: '  A  ' }, TEXT.nameMissing],
        ['missing last name', { lastname: undefined }, TEXT.nameMissing],
        ['name that is not a text', { firstname: 42 }, TEXT.nameMissing],
        ['first name of 61 characters', { firstname: long(61) }, TEXT.nameTooLong],
        ['last name of 61 characters', { lastname: 'ä'.repeat(61) }, TEXT.nameTooLong],
        ['control character in a name', { lastname: 'Ber\u0000ger' }, TEXT.nameInvalid],
        ['address of 256 characters', { address: long(256) }, TEXT.addressTooLong],
        ['address that is not a text', { address: ['Gasse 1'] }, TEXT.addressInvalid],
        ['contest given as a text', { contest: 'ja' }, TEXT.contestInvalid],
        ['negative throws', { throws: -1 }, TEXT.throwsInvalid],
        ['fractional throws', { throws: 9.5 }, TEXT.throwsInvalid],
        ['throws as a text', { throws: '9' }, TEXT.throwsInvalid],
        ['throws beyond 32 bits', { throws: 2 ** 31 }, TEXT.throwsInvalid],
        ['tier not a multiple of 200', { tier: 300, credits: 300 }, TEXT.tierInvalid],
        ['tier zero', { tier: 0, credits: 0 }, TEXT.tierInvalid],
        ['negative tier', { tier: -200 }, TEXT.tierInvalid],
        ['missing tier', { tier: undefined }, TEXT.tierInvalid],
        ['credits below the tier', { tier: 400, credits: 380, throws: 30 }, TEXT.creditsTooFew],
        ['missing credits', { credits: undefined }, TEXT.creditsTooFew],
        ['fewer throws than hits needed', { tier: 200, throws: 8 }, TEXT.throwsImpossible],
        ['tier above what a game reaches (1,000 hits)', { tier: 20200, credits: 20200, throws: 1009 }, TEXT.tierInvalid],
        ['first name of zero-width spaces', { firstname: '\u200b\u200b\u200b' }, TEXT.nameMissing],
        ['last name of bidi overrides and joiners', { lastname: '\u202e\u202d\u200d\u2066' }, TEXT.nameMissing],
        ['last name of combining marks only', { lastname: '\u0301\u0308\u20dd' }, TEXT.nameMissing],
        ['first name of fillers and a variation selector', { firstname: '\u3164\u115f\ufe0f' }, TEXT.nameMissing],
    ];

    test('every invalid field is refused with its German text and nothing is stored', async () => {
        const before = (await get(server.url, '?action=tiers')).json.tiers;
        for (const [what, fields, error] of cases) {
            const r = await post(server.url, entry({ tier: 1400, credits: 1400, throws: 69, ...fields }));
            assert.equal(r.status, 200, what);
            assert.deepEqual(r.json, { ok: false, error }, what);
        }
        assert.deepEqual((await get(server.url, '?action=tiers')).json.tiers, before);
    });

    test('the limits themselves are accepted', async () => {
        const r = await post(
            server.url,
            entry({ firstname: 'Al', lastname: '😀'.repeat(60), address: long(255), contest: true, tier: 1400, credits: 1400, throws: 69 })
        );
        assert.equal(r.json.ok, true, r.text);
        const highest = await post(server.url, entry({ firstname: 'Zoe\u0308', lastname: '\u200bMa', tier: 20000, credits: 20000, throws: 999 }));
        assert.equal(highest.json.ok, true, highest.text);
    });

    test('entries come only as JSON: a form post that any web site could send is refused', async () => {
        for (const type of ['text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data; boundary=x', 'application/jsonp']) {
            const r = await post(server.url, entry({ tier: 1600, credits: 1600, throws: 79 }), { 'Content-Type': type });
            // httplib itself already refuses a multipart body that is not well-formed (400).
            assert.ok([400, 415].includes(r.status), `${type}: ${r.status}`);
            assert.equal(r.json.ok, false, type);
        }
        const untyped = await fetch(server.url, { method: 'POST', body: new Blob([JSON.stringify(entry())]) });
        assert.equal(untyped.status, 415, 'no type at all');
        for (const type of ['application/json; charset=utf-8', 'Application/JSON']) {
            const r = await post(server.url, entry({ tier: 1800, credits: 1800, throws: 89 }), { 'Content-Type': type });
            assert.equal(r.json.ok, true, type);
        }
        assert.ok(!(await get(server.url, '?action=tiers')).json.tiers.includes(1600));
    });

    test('requests that are not the protocol are refused with a status and a JSON body', async () => {
        const requests = [
            ['malformed JSON', () => post(server.url, '{"firstname": "Anna",'), 400],
            ['a JSON array', () => post(server.url, '[1,2]'), 400],
            ['a JSON text', () => post(server.url, '"Anna"'), 400],
            ['ill-formed UTF-8', () => post(server.url, Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d])), 400],
            ['a body over the size limit', () => post(server.url, entry({ address: long(8000) })), 413],
            ['an unknown action', () => get(server.url, '?action=drop'), 400],
            ['no action', () => get(server.url), 400],
            ['another path', () => get(server.url.replace('highscore.php', 'other.php'), '?action=tiers'), 404],
            ['a post to another path', () => post(server.url.replace('/quirlo/', '/'), entry()), 404],
            ['another method', () => fetch(server.url, { method: 'DELETE' }).then(async (r) => ({ status: r.status, headers: r.headers, json: await r.json() })), 405],
        ];
        for (const [what, send, status] of requests) {
            const r = await send();
            assert.equal(r.status, status, what);
            assert.equal(r.json.ok, false, what);
            assert.equal(typeof r.json.error, 'string', what);
            assert.equal(r.headers.get('access-control-allow-origin'), '*', what);
        }
    });

    test('one connection carries list, tiers, entry and refusal requests one after the other', async () => {
        // A server that closes after each answer makes every page request pay a new connection.
        const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
        const send = (method, query, body) =>
            new Promise((resolve, reject) => {
                const req = http.request(server.url + query, { agent, method, headers: body ? { 'Content-Type': 'application/json' } : {} }, (res) => {
                    res.resume();
                    res.on('end', () => resolve({ status: res.statusCode, reused: req.reusedSocket, connection: res.headers.connection }));
                });
                req.on('error', reject);
                req.end(body);
            });
        const answers = [];
        for (const [method, query, body] of [
            ['GET', '?action=list&tier=200'],
            ['GET', '?action=tiers'],
            ['POST', '', JSON.stringify(entry({ firstname: 'Kurt', tier: 600, credits: 600, throws: 29 }))],
            ['POST', '', '{"firstname":'],
            ['GET', '?action=drop'],
            ['GET', '?action=list&tier=600'],
        ]) {
            answers.push(await send(method, query, body));
        }
        agent.destroy();
        assert.deepEqual(answers.map((a) => a.status), [200, 200, 200, 400, 400, 200]);
        assert.deepEqual(answers.map((a) => a.reused), [false, true, true, true, true, true]);
        assert.ok(answers.every((a) => a.connection !== 'close'), JSON.stringify(answers));
    });

    test('a list of a tier that cannot exist is refused', async () => {
        for (const tier of ['abc', '0', '300', '-200', '2e3', '20200', '99999999999', '']) {
            const r = await get(server.url, `?action=list&tier=${tier}`);
            assert.deepEqual(r.json, { ok: false, error: TEXT.tierInvalid }, tier);
        }
    });
});

describe('cross-origin use and privacy', () => {
    test('the preflight of the JSON post is answered, never for a private network', async () => {
        const res = await fetch(server.url, {
            method: 'OPTIONS',
            headers: {
                Origin: 'null',
                'Access-Control-Request-Method': 'POST',
                'Access-Control-Request-Headers': 'content-type',
                'Access-Control-Request-Private-Network': 'true',
            },
        });
        assert.equal(res.status, 204);
        assert.equal(res.headers.get('access-control-allow-origin'), '*');
        assert.match(res.headers.get('access-control-allow-methods'), /POST/);
        assert.match(res.headers.get('access-control-allow-headers'), /Content-Type/i);
        assert.equal(res.headers.get('access-control-allow-private-network'), null);
    });

    test('no answer carries an address or the contest flag, and the log carries no personal data', async () => {
        const address = 'Geheimweg 7, 80331 München';
        const submitted = await post(server.url, entry({ firstname: 'Vroni', lastname: 'Huber', address, contest: true, tier: 800, credits: 800, throws: 39 }));
        assert.equal(submitted.json.ok, true);
        const answers = [submitted, await get(server.url, '?action=list&tier=800'), await get(server.url, '?action=tiers')];
        for (const a of answers) {
            assert.ok(!a.text.includes('Geheimweg'), a.text);
            assert.ok(!/address|contest/.test(a.text), a.text);
        }

        const log = server.log().join('\n');
        assert.ok(!/Vroni|Huber|Geheimweg|127\.0\.0\.1/.test(log), 'log holds no names, addresses or peers');
        const lines = server.log().filter((l) => l.includes('/quirlo/highscore.php'));
        assert.ok(lines.some((l) => / POST \/quirlo\/highscore\.php 200 ok /.test(l)));
        assert.ok(lines.some((l) => / GET \/quirlo\/highscore\.php action=list tier=800 200 ok /.test(l)));
    });
});
