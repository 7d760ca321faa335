// The supported public deployment: the server behind nginx configured from server/deploy/. Clients
// that hold connections open, oversized requests and floods of entries stay with nginx.
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { startNginx } from './helpers/nginx.mjs';
import { entry, freshDbPath, startServer } from './helpers/server.mjs';

let tmp;
let server;
let nginx;

before(async () => {
    tmp = freshDbPath();
    server = await startServer({ db: tmp.db });
    nginx = await startNginx(`${tmp.dir}/nginx`, server.port);
});

after(async () => {
    await nginx?.stop();
    await server?.stop();
    tmp?.remove();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

// Loopback answers from all of 127.0.0.0/8: each simulated client gets an address of its own, as
// nginx's limits count per address.
const address = (n) => `127.0.${1 + Math.floor(n / 250)}.${1 + (n % 250)}`;

function connect(port, localAddress) {
    return new Promise((resolve, reject) => {
        const socket = net.connect({ port, host: '127.0.0.1', localAddress }, () => resolve(socket));
        socket.on('error', () => {});
        socket.once('error', reject);
    });
}

/** One request through nginx from `localAddress`; resolves { status, json, ms }. */
function request(method, query, { body, localAddress = '127.0.0.1', agent, headers = {} } = {}) {
    return new Promise((resolve, reject) => {
        const started = performance.now();
        const req = http.request(
            { host: '127.0.0.1', port: nginx.port, path: `/quirlo/highscore.php${query}`, method, localAddress, agent, headers },
            (res) => {
                let text = '';
                res.setEncoding('utf8');
                res.on('data', (d) => (text += d));
                res.on('end', () => {
                    let json;
                    try {
                        json = JSON.parse(text);
                    } catch {
                        json = undefined;
                    }
                    resolve({ status: res.statusCode, json, ms: performance.now() - started });
                });
            }
        );
        req.on('error', reject);
        req.end(body);
    });
}

const postEntry = (fields, localAddress) =>
    request('POST', '', { body: JSON.stringify(entry(fields)), localAddress, headers: { 'Content-Type': 'application/json' } });

function residentKilobytes(pid) {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
}

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

describe('behind nginx', () => {
    test('600 connections held open idle, with slow headers or slow bodies leave normal clients answered', async (t) => {
        assert.equal((await postEntry({ firstname: 'Stamm' }, '127.9.0.1')).json.ok, true);

        const held = [];
        t.after(() => held.forEach((s) => s.destroy()));
        const holdingSince = performance.now();
        for (let n = 0; n < 600; n++) held.push(await connect(nginx.port, address(n)));
        const slowHeader = held.slice(200, 400);
        const slowBody = held.slice(400);
        for (const s of slowHeader) s.write('GET /quirlo/highscore.php?action=list&tier=200 HTTP/1.1\r\nHost: x\r\n');
        for (const s of slowBody) {
            s.write('POST /quirlo/highscore.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 300\r\n\r\n{"f');
        }
        // They go on sending a byte now and then, so none of them is merely idle.
        const drip = setInterval(() => {
            for (const s of slowHeader) s.writable && s.write('X');
            for (const s of slowBody) s.writable && s.write(' ');
        }, 1000);
        t.after(() => clearInterval(drip));
        await sleep(300);

        const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
        t.after(() => agent.destroy());
        const times = [];
        for (let n = 0; n < 300; n++) {
            const r = await request('GET', n % 10 === 9 ? '?action=tiers' : '?action=list&tier=200', { agent });
            assert.equal(r.status, 200);
            assert.equal(r.json.ok, true);
            times.push(r.ms);
        }
        const entryAnswer = await postEntry({ firstname: 'Neben' }, '127.9.0.2');
        assert.equal(entryAnswer.json.ok, true, 'an entry is taken meanwhile too');

        console.log(
            `normal requests through nginx beside 600 held connections: p50 ${percentile(times, 50).toFixed(1)} ms, ` +
                `p99 ${percentile(times, 99).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`
        );
        // A generous bound: the point is that nobody waits for the held connections.
        assert.ok(Math.max(...times) < 5000, `slowest ${Math.max(...times)} ms`);
        // nginx drops them itself after its 10 s header and body timeouts.
        if (performance.now() - holdingSince < 8000) {
            assert.ok(held.filter((s) => !s.destroyed).length > 500, 'the held connections were still open');
        }
    });

    test('a 10 MB header block and a 100 MB body are refused by nginx; the server never sees them', async () => {
        const rssBefore = residentKilobytes(server.proc.pid);

        const huge = await new Promise((resolve) => {
            const s = net.connect(nginx.port, '127.0.0.1');
            let answer = '';
            s.on('data', (d) => (answer += d));
            s.on('error', () => {});
            s.on('close', () => resolve(answer));
            s.write('GET /quirlo/highscore.php?action=list&tier=19800 HTTP/1.1\r\nHost: x\r\n');
            const block = `X-Filler: ${'c'.repeat(90)}\r\n`.repeat(10000);
            const pump = (left) => {
                if (left === 0 || s.destroyed) return s.writable && s.end('\r\n');
                if (s.write(block)) pump(left - 1);
                else s.once('drain', () => pump(left - 1));
            };
            pump(10);
        });
        assert.match(huge, /^HTTP\/1\.1 400/);

        const big = await new Promise((resolve) => {
            const s = net.connect(nginx.port, '127.0.0.1');
            let answer = '';
            s.on('data', (d) => {
                answer += d;
                s.destroy();
                resolve(answer);
            });
            s.on('error', () => resolve(answer));
            s.write(`POST /quirlo/highscore.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${100 * 1024 * 1024}\r\n\r\n`);
            const chunk = Buffer.alloc(1024 * 1024, 0x20);
            const pump = (left) => {
                if (left === 0 || s.destroyed) return;
                if (s.write(chunk)) pump(left - 1);
                else s.once('drain', () => pump(left - 1));
            };
            pump(100);
        });
        assert.match(big, /^HTTP\/1\.1 413/);
        assert.match(big, /"ok":false/);

        await sleep(200);
        const grown = residentKilobytes(server.proc.pid) - rssBefore;
        console.log(`server memory after both: ${grown >= 0 ? '+' : ''}${grown} kB`);
        assert.ok(grown < 4096, `the server grew by ${grown} kB`);
        // The server would have logged them: the list of its tier, the body with its own 413.
        assert.deepEqual(server.log().filter((l) => /tier=19800| 413 /.test(l)), [], 'neither request reached the server');
    });

    test('a flood of entries from one address is limited; other addresses still enter', async () => {
        const answers = [];
        for (let n = 0; n < 40; n++) answers.push(await postEntry({ firstname: `Flut${n}` }, '127.8.0.1'));
        const accepted = answers.filter((a) => a.status === 200 && a.json?.ok).length;
        const limited = answers.filter((a) => a.status === 429).length;
        console.log(`40 entries at once from one address: ${accepted} taken, ${limited} refused with 429`);
        assert.ok(accepted >= 5 && accepted <= 15, `${accepted} taken`);
        assert.equal(accepted + limited, 40);
        assert.equal(answers.find((a) => a.status === 429).json.ok, false);

        assert.equal((await postEntry({ firstname: 'Andere' }, '127.8.0.2')).json.ok, true);
        assert.equal((await request('GET', '?action=tiers', { localAddress: '127.8.0.1' })).status, 200, 'lists stay open to it');
    });

    test('the access log holds no client address', () => {
        const log = nginx.accessLog();
        assert.match(log, /"GET \/quirlo\/highscore\.php\?action=list&tier=200" 200/);
        assert.doesNotMatch(log, /127\.\d+\.\d+\.\d+/);
    });
});
