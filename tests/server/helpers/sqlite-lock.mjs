// Holds the write lock of a database from another process, as a maker's long command would.
import { spawn } from 'node:child_process';
import { holdTableLock } from './postgres.mjs';

/** Resolves once the lock is held; release() commits and resolves when the process has ended. */
export async function holdWriteLock(db) {
    if (db.startsWith('postgresql://')) return holdTableLock(db);
    const proc = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    const reap = () => proc.kill('SIGKILL');
    process.on('exit', reap);
    exited.then(() => process.off('exit', reap));

    await new Promise((resolve, reject) => {
        let out = '';
        proc.stdout.setEncoding('utf8');
        proc.stdout.on('data', (d) => {
            out += d;
            if (out.includes('locked')) resolve();
        });
        proc.on('exit', (code) => reject(new Error(`sqlite3 ended with ${code} before it held the lock`)));
        proc.stdin.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
    });

    return {
        release: () => {
            proc.stdin.end('COMMIT;\n.quit\n');
            return exited;
        },
    };
}
