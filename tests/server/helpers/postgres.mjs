// The throw-away PostgreSQL cluster the test command starts (tests/server/pg-cluster.sh), when it does:
// QUIRLO_TEST_PG_CLUSTER names its state file. Every test gets a database of its own in it.
import { execFile, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../pg-cluster.sh');
const STATE = process.env.QUIRLO_TEST_PG_CLUSTER || '';

/** The cluster's URL to its postgres database, or '' when the tests run against SQLite. */
export function clusterUrl() {
    if (!STATE) return '';
    const url = readFileSync(STATE, 'utf8').match(/^url=(.*)$/m)?.[1];
    if (!url) throw new Error(`no cluster URL in ${STATE}`);
    return url;
}

export const onPostgres = Boolean(STATE);

/** Creates an empty database; returns { db (its URL), remove() }. */
export function freshDatabase() {
    const admin = clusterUrl();
    const name = `quirlo_test_${randomBytes(6).toString('hex')}`;
    psql(admin, `CREATE DATABASE ${name}`);
    return {
        db: admin.replace('/postgres?', `/${name}?`),
        remove: () => psql(admin, `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`),
    };
}

/** Runs SQL with psql and returns its unaligned output (rows separated by newlines, columns by '|'). */
export function psql(url, sql) {
    return execFileSync('psql', ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', url, '-c', sql], {
        encoding: 'utf8',
        timeout: 30000,
    }).trim();
}

/** Restarts the cluster (fast: open sessions are ended); resolves once it accepts connections again. */
export function restartCluster() {
    return new Promise((resolve, reject) => {
        execFile('bash', [SCRIPT, 'restart', STATE], { timeout: 90000 }, (error, _out, stderr) =>
            error ? reject(new Error(`restart failed: ${stderr}`)) : resolve()
        );
    });
}
