// The highscore client in the page against the real highscore server started here, and against
// routed answers where a failure is the point.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { closeBrowser, openPage } from './helpers/page.mjs';
import { entry, freshDbPath, get, post, startServer } from '../server/helpers/server.mjs';

after(closeBrowser);

const HIT_SPEED = 7.6;
const RESULT_AFTER_HIT_MS = 3100;

let tmp;
let server;

before(async () => {
    tmp = freshDbPath();
    server = await startServer({ db: tmp.db });
});

after(async () => {
    await server.stop();
    tmp.remove();
});

/** Opens the game with its highscore client pointed at `api` and the clock paused. */
function openGame(api, options = {}) {
    return openPage({
        clock: true,
        ...options,
        beforeGoto: async (page) => {
            await page.addInitScript((url) => {
                window.__QUIRLO_TEST__.highscoreApi = url;
            }, api);
            if (options.beforeGoto) await options.beforeGoto(page);
        },
    });
}

// Network answers arrive on their own; the page's clock stays paused.
async function until(game, fn, arg, what) {
    for (let i = 0; i < 400; ++i) {
        if (await game.page.evaluate(fn, arg)) return;
        await sleep(25);
    }
    throw new Error(`never happened: ${what}`);
}

const panelShown = () => document.getElementById('hsLayer').classList.contains('show');
const formShown = () => !document.getElementById('hsForm').hidden;

function panel(game) {
    return game.page.evaluate(() => {
        const text = (id) => document.getElementById(id).textContent;
        const scroll = document.getElementById('hsScroll');
        return {
            shown: document.getElementById('hsLayer').classList.contains('show'),
            form: !document.getElementById('hsForm').hidden,
            list: !document.getElementById('hsViewport').hidden,
            title: text('hsTitle'),
            sub: text('hsSub'),
            foot: text('hsFoot'),
            error: text('hsError'),
            tiersHidden: document.getElementById('hsTiers').hidden,
            tierButtons: [...document.querySelectorAll('#hsTiers .hs-tier-btn')].map((b) => b.textContent + (b.classList.contains('on') ? '*' : '')),
            rows: [...scroll.querySelectorAll('.hs-row')].map((r) =>
                [...r.children].map((c) => c.textContent).join('|') + (r.classList.contains('me') ? ' <me>' : '')
            ),
            empty: scroll.querySelector('.hs-empty')?.textContent ?? null,
            animation: scroll.style.animationName
                ? [scroll.style.animationName, scroll.style.animationDuration, scroll.style.animationTimingFunction, scroll.style.animationIterationCount, scroll.style.animationDirection].join(' ')
                : '',
            shift: scroll.style.getPropertyValue('--hs-shift'),
            transform: scroll.style.transform,
            elementsInList: scroll.querySelectorAll('img, b, script').length,
        };
    });
}

/** Plays the hit that reaches `tier`, with `throws` recorded, and lets its result end. */
async function reachTier(game, tier, throws) {
    await game.hook('setState', { credits: tier - 20, throwCount: throws, nextTier: tier });
    assert.equal(await game.hook('rollThrow', HIT_SPEED), 'result');
    await game.page.clock.fastForward(RESULT_AFTER_HIT_MS);
}

async function seed(tier, names, firstThrows) {
    for (const [i, name] of names.entries())
        await post(server.url, entry({ firstname: name, lastname: 'Gast', tier, credits: tier, throws: firstThrows + i }));
}

test('lists from the server: the start-up list, tier buttons, crawling and names as text', async (t) => {
    await seed(200, ['Anna', 'Bert', '<img src=x onerror=alert(1)>'], 9);
    await seed(400, Array.from({ length: 20 }, (_, i) => `Gast${i}`), 19);
    const game = await openGame(server.url);
    t.after(() => game.close());
    await until(game, panelShown, null, 'the start-up list');
    await game.page.clock.runFor(50);

    let p = await panel(game);
    assert.equal(p.title, 'Bestenliste');
    assert.equal(p.sub, 'Bestenliste 200 Credits - wer sie mit den wenigsten Würfen schafft, steht oben.');
    assert.equal(p.foot, 'Klick zum Starten');
    assert.deepEqual(p.rows, ['1.|Anna Gast|9 Würfe', '2.|Bert Gast|10 Würfe', '3.|<img src=x onerror=alert(1)> Gast|11 Würfe']);
    assert.equal(p.elementsInList, 0, 'a name is never markup');
    assert.deepEqual([p.animation, p.shift], ['', ''], 'three rows fit and stand still');

    await until(game, () => !document.getElementById('hsTiers').hidden, null, 'the tier row');
    assert.deepEqual((await panel(game)).tierButtons, ['200*', '400']);

    await game.page.click('#hsTiers .hs-tier-btn:nth-child(2)');
    await until(game, () => document.querySelectorAll('#hsScroll .hs-row').length === 20, null, 'the list of tier 400');
    await game.page.clock.runFor(50);
    p = await panel(game);
    assert.equal(p.shown, true, 'a tier button keeps the panel open');
    assert.equal(p.sub, 'Bestenliste 400 Credits - wer sie mit den wenigsten Würfen schafft, steht oben.');
    assert.deepEqual(p.tierButtons, ['200', '400*']);
    assert.equal(p.rows[0], '1.|Gast0 Gast|19 Würfe');
    assert.equal(p.animation, 'hsCrawl 52s linear infinite alternate');
    assert.ok(parseFloat(p.shift) < -10, `the list crawls up by its overhang: ${p.shift}`);

    // Any other press hides the list.
    await game.page.keyboard.press('Shift');
    p = await panel(game);
    assert.deepEqual([p.shown, p.animation], [false, '']);
    assert.deepEqual(game.errors, []);
});

test('entering the lists: trimming, "Später", the form again, then automatic entries with the own row marked', async (t) => {
    const fresh = freshDbPath();
    const own = await startServer({ db: fresh.db });
    try {
        for (let i = 0; i < 25; ++i)
            await post(own.url, entry({ firstname: `Vor${i}`, tier: 600, credits: 600, throws: 29 + 2 * i }));
        const game = await openGame(own.url, { viewport: { width: 700, height: 440 } });
        t.after(() => game.close());
        await until(game, panelShown, null, 'the start-up list');
        let p = await panel(game);
        assert.equal(p.empty, 'Noch kein Eintrag - sei der Erste!');
        assert.equal(p.tiersHidden, true, 'one tier with entries shows no tier row');
        await game.page.mouse.click(20, 20);
        assert.equal((await panel(game)).shown, false);

        await reachTier(game, 200, 9);
        p = await panel(game);
        assert.deepEqual([p.shown, p.form, p.list, p.tiersHidden], [true, true, false, true]);
        assert.equal(p.title, '200 Credits!');
        assert.equal(p.sub, 'Geschafft in 9 Würfen - trag dich in die Bestenliste ein.');
        assert.equal(p.foot, 'Angezeigt werden nur Vor- und Nachname');
        await game.page.keyboard.press('Shift');
        assert.equal((await panel(game)).shown, true, 'keys do not dismiss the form');

        const postsBefore = game.requests.length;
        await game.page.fill('#hsFirst', ' A ');
        await game.page.fill('#hsLast', ' Berger ');
        await game.page.click('#hsSubmit');
        assert.equal((await panel(game)).error, 'Bitte Vor- und Nachnamen eintragen.');
        assert.equal(game.requests.length, postsBefore, 'nothing was sent');

        await game.page.click('#hsCancel');
        p = await panel(game);
        assert.deepEqual([p.shown, p.form, p.list, p.title, p.foot], [false, false, true, 'Bestenliste', 'Klick zum Starten']);
        assert.equal((await game.hook('game')).hsPending, false, 'the entry for this tier is dropped');

        await reachTier(game, 400, 30);
        p = await panel(game);
        assert.deepEqual([p.shown, p.form, p.title], [true, true, '400 Credits!']);
        assert.deepEqual(
            await game.page.evaluate(() => ['hsFirst', 'hsLast'].map((id) => document.getElementById(id).value)),
            [' A ', ' Berger '],
            'the fields keep what was typed'
        );
        await game.page.fill('#hsFirst', '  Al  ');
        await game.page.fill('#hsAddr', '  Hof 1  ');
        await game.page.check('#hsContest');
        await game.page.click('#hsSubmit');
        await until(game, () => document.getElementById('hsForm').hidden, null, 'the answer to the entry');
        p = await panel(game);
        assert.deepEqual([p.shown, p.list, p.title, p.foot], [true, true, '400 Credits', 'Klick zum Weiterspielen']);
        assert.equal(p.sub, 'Du stehst auf Platz 1 - mit 30 Würfen.');
        assert.deepEqual(p.rows, ['1.|Al Berger|30 Würfe <me>']);
        assert.deepEqual(
            await game.page.evaluate(() => [document.getElementById('hsSubmit').textContent, document.getElementById('hsSubmit').disabled]),
            ['Eintragen', false]
        );
        const stored = (await get(own.url, '?action=list&tier=400')).json.entries[0];
        assert.deepEqual([stored.firstname, stored.lastname], ['Al', 'Berger'], 'sent trimmed');

        // The next tier goes in under the same name, without the form.
        await game.page.keyboard.press('Shift');
        await reachTier(game, 600, 58);
        assert.equal(await game.page.evaluate(formShown), false);
        await until(game, panelShown, null, 'the list after the automatic entry');
        await game.page.clock.runFor(50);
        p = await panel(game);
        assert.equal(p.title, '600 Credits');
        assert.equal(p.sub, 'Du stehst auf Platz 16 - mit 58 Würfen.');
        assert.equal(p.rows.filter((r) => r.endsWith('<me>')).length, 1);
        assert.equal(p.rows[15], '16.|Al Berger|58 Würfe <me>');
        assert.equal(p.animation, '', 'the marked list stands still');
        const up = -parseFloat(p.transform.replace('translateY(', ''));
        assert.ok(up > 0, `shifted so that the own row is in sight: ${p.transform}`);

        // Pressing a tier button draws that list from its top, without the earlier shift.
        await until(game, () => document.querySelectorAll('#hsTiers .hs-tier-btn').length === 2, null, 'tier row');
        await game.page.click('#hsTiers .hs-tier-btn:first-child');
        await until(game, () => document.getElementById('hsSub').textContent.includes('400 Credits'), null, 'tier 400');
        await game.page.clock.runFor(50);
        p = await panel(game);
        assert.deepEqual([p.transform, p.rows], ['', ['1.|Al Berger|30 Würfe']]);
        assert.deepEqual(game.errors, []);
    } finally {
        await own.stop();
        fresh.remove();
    }
});

test('without a server at start there is no panel and a reached tier opens no form', async (t) => {
    let failed = false;
    const game = await openGame('http://127.0.0.1:9/quirlo/highscore.php', {
        block: ['**/quirlo/highscore.php*'],
        beforeGoto: (page) => page.on('requestfailed', (r) => (failed ||= r.url().includes('action=list&tier=200'))),
    });
    t.after(() => game.close());
    for (let i = 0; i < 400 && !failed; ++i) await sleep(25);
    assert.ok(failed, 'the start-up request was made and failed');
    await game.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
    assert.equal(await game.page.evaluate(panelShown), false);
    await reachTier(game, 200, 9);
    const p = await panel(game);
    assert.deepEqual([p.shown, p.form], [false, false]);
    assert.equal((await game.hook('game')).hsPending, false);
});

test('failed entries: the form shows why and stays open; a failed automatic entry passes silently', async (t) => {
    const answers = [];
    const game = await openGame('http://127.0.0.1:9/quirlo/highscore.php', {
        beforeGoto: (page) =>
            page.route('**/quirlo/highscore.php*', (route) => {
                const headers = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type' };
                if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers });
                if (route.request().method() === 'GET') {
                    const tiers = route.request().url().includes('action=tiers');
                    const body = tiers ? { ok: true, tiers: [200] } : { ok: true, entries: [{ id: 7, rank: 1, firstname: 'Solo', throws: 1 }] };
                    return route.fulfill({ status: 200, headers, contentType: 'application/json', body: JSON.stringify(body) });
                }
                const next = answers.shift();
                return route.fulfill({ headers, contentType: 'application/json', ...next });
            }),
    });
    t.after(() => game.close());
    await until(game, panelShown, null, 'the start-up list');
    let p = await panel(game);
    assert.deepEqual(p.rows, ['1.|Solo |1 Wurf'], 'a missing last name counts as empty; one throw reads Wurf');
    await game.page.keyboard.press('Shift');

    await reachTier(game, 200, 9);
    await game.page.fill('#hsFirst', 'Lu');
    await game.page.fill('#hsLast', 'Ma');
    const cases = [
        [{ status: 500, body: '{}' }, 'Die Bestenliste ist gerade nicht erreichbar.'],
        [{ status: 503, body: '{"ok":false,"error":"Neustart <b>gleich</b> wieder da."}' }, 'Neustart <b>gleich</b> wieder da.'],
        [{ status: 200, body: '{"ok":false,"error":"Name schon vergeben."}' }, 'Name schon vergeben.'],
        [{ status: 200, body: '{"ok":false}' }, 'Fehler'],
        [{ status: 200, body: 'kein JSON' }, null],
    ];
    for (const [answer, message] of cases) {
        answers.push(answer);
        await game.page.click('#hsSubmit');
        await until(game, () => !document.getElementById('hsSubmit').disabled, null, 'the failure');
        p = await panel(game);
        assert.deepEqual([p.shown, p.form], [true, true], JSON.stringify(answer));
        if (message) assert.equal(p.error, message);
        else assert.ok(p.error.length > 0, 'the request’s own message');
        assert.equal(await game.page.textContent('#hsSubmit'), 'Eintragen');
    }

    answers.push({ status: 200, body: JSON.stringify({ ok: true, tier: 200, rank: 2, id: 8, entries: [] }) });
    await game.page.click('#hsSubmit');
    await until(game, () => document.getElementById('hsForm').hidden, null, 'the entry');
    await game.page.keyboard.press('Shift');

    answers.push({ status: 503, body: '{}' });
    await reachTier(game, 400, 30);
    await sleep(300);
    p = await panel(game);
    assert.deepEqual([p.shown, p.form], [false, false]);
    assert.equal(answers.length, 0, 'the automatic entry was sent');
});

test('an on-screen keyboard narrows the panel to the strip it leaves free', async (t) => {
    const game = await openGame('http://127.0.0.1:9/quirlo/highscore.php', { block: ['**/quirlo/highscore.php*'] });
    t.after(() => game.close());
    const fit = (vv) =>
        game.page.evaluate((v) => {
            Object.defineProperty(window, 'visualViewport', { value: v, configurable: true });
            const layer = document.getElementById('hsLayer');
            layer.classList.add('show');
            window.__QUIRLO_TEST__.fitPanelToKeyboard();
            const panel = layer.querySelector('.hs-panel');
            return [layer.classList.contains('kb'), panel.style.maxHeight, panel.style.marginTop];
        }, vv);
    // The default view is 588 high.
    const cases = [
        [{ offsetTop: 0, height: 300 }, [true, '290px', '5px']],
        [{ offsetTop: 100, height: 588 }, [true, '478px', '105px']],
        [{ offsetTop: 0, height: 80 }, [true, '110px', '5px']],
        [{ offsetTop: 0, height: 560 }, [false, '', '']],
        [null, [false, '', '']],
    ];
    for (const [vv, expected] of cases) assert.deepEqual(await fit(vv), expected, JSON.stringify(vv));
});

// A quick drag to the right across the table, released.
async function dragRight(game) {
    const box = await game.page.locator('#viewport').boundingBox();
    const y = box.y + box.height * 0.6;
    let x = box.x + 100;
    await game.page.mouse.move(x, y);
    await game.page.mouse.down();
    for (let i = 0; i < 6; ++i) {
        await game.page.clock.fastForward(16);
        x += 40;
        await game.page.mouse.move(x, y);
    }
    await game.page.mouse.up();
}

test('the press that hides the start-up list throws nothing; the next drag throws', async (t) => {
    const game = await openGame(server.url);
    t.after(() => game.close());
    await until(game, panelShown, null, 'the start-up list');
    await dragRight(game);
    assert.equal(await game.page.evaluate(panelShown), false, 'the press hid the list');
    let g = await game.hook('game');
    assert.deepEqual([g.dragging, g.pendingThrowV0, g.armAnimActive, g.state], [false, null, false, 'idle'], 'and threw nothing');
    await dragRight(game);
    g = await game.hook('game');
    assert.equal(g.armAnimActive, true, 'the next drag swings the arm');
    assert.ok(g.pendingThrowV0 > 0 || g.state === 'rolling', 'and throws');
});

test('the form\'s complaint goes as soon as both names are long enough', async (t) => {
    const game = await openGame(server.url);
    t.after(() => game.close());
    await until(game, panelShown, null, 'the start-up list');
    await game.page.keyboard.press('Shift');
    await reachTier(game, 200, 9);
    await game.page.fill('#hsFirst', 'A');
    await game.page.fill('#hsLast', 'Berger');
    await game.page.click('#hsSubmit');
    const complaint = 'Bitte Vor- und Nachnamen eintragen.';
    assert.equal((await panel(game)).error, complaint);
    await game.page.fill('#hsFirst', ' A ');
    assert.equal((await panel(game)).error, complaint, 'still too short');
    await game.page.fill('#hsFirst', 'Al');
    assert.equal((await panel(game)).error, '', 'valid now');
});

test('a restart in the middle of anything leaves the state of a new page, and the old game\'s timers do nothing', async (t) => {
    const game = await openGame(server.url);
    t.after(() => game.close());
    await until(game, panelShown, null, 'the start-up list');
    await game.page.keyboard.press('Shift');
    const fresh = await game.hook('snapshot');
    const withoutCrowd = ({ crowd, ...rest }) => rest;
    const situations = {
        'a drag': async () => {
            const box = await game.page.locator('#viewport').boundingBox();
            await game.page.mouse.move(box.x + 100, box.y + box.height * 0.6);
            await game.page.mouse.down();
            await game.page.clock.fastForward(16);
            await game.page.mouse.move(box.x + 160, box.y + box.height * 0.6);
        },
        'a swing with its throw pending': () => dragRight(game),
        'a rolling glass': () => game.hook('launch', 5),
        'a result': () => game.hook('rollThrow', 20),
        'a celebration': async () => {
            await game.hook('rollThrow', HIT_SPEED);
            await game.page.clock.fastForward(1000);
        },
        'a rescue': async () => {
            assert.equal(await game.hook('rollThrow', 4), 'result');
            await game.page.clock.fastForward(3000);
            assert.notEqual((await game.hook('animation')).rescue, null);
        },
        'a camera tour': () => game.hook('setCameraTouring', true),
        'Game Over': async () => {
            for (const x of [-4, -3, -2, -1, 0, 1]) await game.hook('standGlass', x);
            assert.equal(await game.hook('checkGameOver'), true);
        },
        'an open entry form': async () => {
            await reachTier(game, 200, 9);
            assert.equal((await panel(game)).form, true);
        },
    };
    for (const [name, situation] of Object.entries(situations)) {
        await situation();
        await game.hook('restartGame');
        assert.deepEqual(await game.hook('snapshot'), fresh, `restarted during ${name}`);
        await game.page.mouse.up();
        // Every timer the old game set is due by now.
        await game.page.clock.fastForward(8000);
        assert.deepEqual(withoutCrowd(await game.hook('snapshot')), withoutCrowd(fresh), `${name}: later`);
    }
});
