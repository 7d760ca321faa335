// Starts the real highscore server on a free loopback port with a database in a fresh folder.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshDatabase, onPostgres } from './postgres.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export function serverBinary() {
    const bin = process.env.QUIRLO_HIGHSCORE_BIN || path.join(ROOT, 'build/quirlo-highscore');
    return bin;
}

/** A fresh database and a fresh folder beside it for whatever else a test writes (copies, a proxy's files). */
export function freshDbPath() {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'quirlo-hs-'));
    const removeDir = () => rmSync(dir, { recursive: true, force: true });
    if (onPostgres) {
        const database = freshDatabase();
        return { dir, db: database.db, remove: () => (database.remove(), removeDir()) };
    }
    return { dir, db: path.join(dir, 'highscores.db'), remove: removeDir };
}

/**
 * Runs one of the maker's commands against a database; resolves { status, stdout, stderr }.
 * Asynchronous, so that the HTTP client's idle connections keep being looked after meanwhile.
 */
export function runCommand(args, env = {}) {
    return new Promise((resolve) => {
        const options = { encoding: 'utf8', timeout: 30000, env: { ...process.env, ...env } };
        execFile(serverBinary(), args, options, (error, stdout, stderr) =>
            resolve({ status: error ? error.code : 0, stdout, stderr })
        );
    }).then(async (result) => {
        // PostgreSQL tells running servers of a change by notification, within milliseconds, not
        // before the command ends; the tests look at the servers right after.
        if (onPostgres) await new Promise((resolve) => setTimeout(resolve, 500));
        return result;
    });
}

/**
 * Starts the server and resolves once it listens.
 * Returns { url, port, proc, log() (stderr lines so far), stop() (SIGTERM, resolves { code, signal }), kill9() }.
 */
export async function startServer({ db, extraArgs = [] }) {
    const proc = spawn(serverBinary(), ['serve', '--db', db, '--host', '127.0.0.1', '--port', '0', ...extraArgs], {
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    proc.stderr.setEncoding('utf8');
    proc.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    // A test process that dies early must not leave its server behind.
    const reap = () => proc.kill('SIGKILL');
    process.on('exit', reap);
    exited.then(() => process.off('exit', reap));

    const port = await new Promise((resolve, reject) => {
        let out = '';
        const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 20000);
        proc.stdout.setEncoding('utf8');
        proc.stdout.on('data', (d) => {
            out += d;
            const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
            if (m) {
                clearTimeout(timer);
                resolve(Number(m[1]));
            }
        });
        proc.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`server exited with ${code}: ${stderr}`));
        });
    });

    return {
        port,
        url: `http://127.0.0.1:${port}/quirlo/highscore.php`,
        proc,
        exited,
        log: () => stderr.split('\n').filter(Boolean),
        stop: () => {
            proc.kill('SIGTERM');
            return exited;
        },
        kill9: () => {
            proc.kill('SIGKILL');
            return exited;
        },
    };
}

/** A submission as the page sends it; fields may be overridden. */
export function entry(fields = {}) {
    return { firstname: 'Anna', lastname: 'Berger', address: '', contest: false, throws: 9, credits: 200, tier: 200, ...fields };
}

export async function post(url, body, headers = { 'Content-Type': 'application/json' }) {
    const res = await fetch(url, { method: 'POST', headers, body: typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body) });
    const text = await res.text();
    return { status: res.status, headers: res.headers, text, json: safeJson(text) };
}

export async function get(url, query = '') {
    const res = await fetch(url + query);
    const text = await res.text();
    return { status: res.status, headers: res.headers, text, json: safeJson(text) };
}

function safeJson(text) {
    try {
        return JSON.parse(text);
    } catch {
        return undefined;
    }
}
