// A private nginx in front of a highscore server, configured from server/deploy/: its own prefix,
// a loopback port, its own pid, logs and temporary files. Stopped when the test process ends,
// whatever happened.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const DEPLOY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../server/deploy/nginx');

// Debian puts nginx in /usr/sbin, which is not in every user's PATH.
const NGINX = existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx';

function freePort() {
    return new Promise((resolve) => {
        const probe = net.createServer().listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

/**
 * The deployed configuration with only the machine-specific parts replaced: the server's port in
 * the upstream and the log folder. The public server block (TLS, names) becomes a loopback one.
 */
function writeConfig(prefix, listenPort, upstreamPort) {
    const http = readFileSync(path.join(DEPLOY, 'conf.d/quirlo-highscore.conf'), 'utf8').replace(
        'server 127.0.0.1:8790;',
        `server 127.0.0.1:${upstreamPort};`
    );
    const site = readFileSync(path.join(DEPLOY, 'snippets/quirlo-highscore.conf'), 'utf8').replaceAll('/var/log/nginx/', `${prefix}/logs/`);
    writeFileSync(path.join(prefix, 'quirlo-http.conf'), http);
    writeFileSync(path.join(prefix, 'quirlo-site.conf'), site);
    const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((n) => `${n}_temp_path ${prefix}/temp/${n};`).join('\n    ');
    writeFileSync(
        path.join(prefix, 'nginx.conf'),
        `worker_rlimit_nofile 8192;
pid ${prefix}/nginx.pid;
error_log ${prefix}/logs/error.log warn;
events { worker_connections 4096; }
http {
    ${temp}
    include ${prefix}/quirlo-http.conf;
    server {
        listen 127.0.0.1:${listenPort};
        include ${prefix}/quirlo-site.conf;
    }
}
`
    );
}

/** Starts nginx before the server at `upstreamPort`; resolves { url, port, accessLog(), stop() } once it answers. */
export async function startNginx(prefix, upstreamPort) {
    for (const dir of ['logs', 'temp']) mkdirSync(path.join(prefix, dir), { recursive: true });
    const port = await freePort();
    writeConfig(prefix, port, upstreamPort);
    const args = ['-p', prefix, '-c', path.join(prefix, 'nginx.conf'), '-e', path.join(prefix, 'logs/error.log')];

    const checked = spawnSync(NGINX, [...args, '-t'], { encoding: 'utf8' });
    if (checked.status !== 0) throw new Error(`nginx refuses the deployed configuration:\n${checked.stderr}`);

    // One process without workers: nothing outlives it, whoever kills it.
    const proc = spawn(NGINX, [...args, '-g', 'daemon off; master_process off;'], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    // A test process that dies must not leave it behind.
    const reap = () => proc.kill('SIGKILL');
    process.on('exit', reap);
    exited.then(() => process.off('exit', reap));

    const url = `http://127.0.0.1:${port}/quirlo/highscore.php`;
    for (let i = 0; ; i++) {
        try {
            await fetch(`${url}?action=tiers`);
            break;
        } catch {
            if (i > 100 || proc.exitCode !== null) {
                proc.kill('SIGKILL');
                throw new Error(`nginx did not start: ${stderr}`);
            }
            await new Promise((r) => setTimeout(r, 100));
        }
    }

    return {
        url,
        port,
        accessLog: () => readFileSync(path.join(prefix, 'logs/quirlo-highscore.access.log'), 'utf8'),
        stop: async () => {
            if (proc.exitCode === null) {
                proc.kill('SIGTERM');
                const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
                await exited;
                clearTimeout(timer);
            }
        },
    };
}
