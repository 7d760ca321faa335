// A virtual display of the tests' own: Xvfb picks a free display number and tells it on its output.
import { spawn } from 'node:child_process';

export function startXvfb() {
    return new Promise((resolve, reject) => {
        const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
            stdio: ['ignore', 'pipe', 'ignore'],
        });
        let out = '';
        xvfb.stdout.on('data', (chunk) => {
            out += chunk;
            if (out.includes('\n')) resolve({ display: `:${out.split('\n')[0].trim()}`, stop: () => xvfb.kill() });
        });
        xvfb.on('error', reject);
        xvfb.on('exit', () => reject(new Error('Xvfb ended before it chose a display')));
    });
}
