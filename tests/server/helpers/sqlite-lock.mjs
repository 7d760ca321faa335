// Holds the write lock of a database from another process, as a maker's long command would.
import { spawn } from 'node:child_process';

// Each backend's shell: how it is started, how it takes the lock, how it lets go and leaves.
const SHELLS = {
    sqlite: (db) => ['sqlite3', [db], "BEGIN IMMEDIATE;\nSELECT 'locked';\n", 'COMMIT;\n.quit\n'],
    postgres: (db) => [
        'psql',
        ['-X', '-q', '-A', '-t', db],
        "BEGIN;\nLOCK TABLE entries IN EXCLUSIVE MODE;\nSELECT 'locked';\n",
        'COMMIT;\n\\q\n',
    ],
};

/** Resolves once the lock is held; release() commits and resolves when the process has ended. */
export async function holdWriteLock(db) {
    const [program, args, lock, unlock] = SHELLS[db.startsWith('postgresql://') ? 'postgres' : 'sqlite'](db);
    const proc = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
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
        proc.on('exit', (code) => reject(new Error(`${program} ended with ${code} before it held the lock`)));
        proc.stdin.write(lock);
    });

    return {
        release: () => {
            proc.stdin.end(unlock);
            return exited;
        },
    };
}
