// A TCP proxy of our own between the highscore server and PostgreSQL, which can silently stop
// forwarding: what a NAT that dropped its entries, a stalled database host or a link that swallows
// packets looks like to the server. Connections it swallows stay open on both sides and nothing is
// ever answered on them, not even a reset.
import net from 'node:net';

/**
 * Listens on a free loopback port and forwards to `target` (net.connect options: { path } for a
 * unix socket, or { host, port }). Resolves { port, blackhole({ newToo }), restore(), close() }.
 */
export async function startProxy(target) {
    const pairs = new Set();
    let dark = false;

    const server = net.createServer((client) => {
        const pair = { client, upstream: net.connect(target), swallowed: dark };
        pairs.add(pair);
        for (const side of [client, pair.upstream]) side.on('error', () => {});
        client.on('data', (d) => pair.swallowed || pair.upstream.write(d));
        pair.upstream.on('data', (d) => pair.swallowed || client.write(d));
        // A swallowed connection tells neither side that the other went away.
        client.on('close', () => pair.swallowed || (pair.upstream.destroy(), pairs.delete(pair)));
        pair.upstream.on('close', () => pair.swallowed || (client.destroy(), pairs.delete(pair)));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

    return {
        port: server.address().port,
        /** Every open connection goes silent for good; with newToo, so does every new one until restore(). */
        blackhole({ newToo = true } = {}) {
            for (const pair of pairs) pair.swallowed = true;
            dark = newToo;
        },
        /** New connections are forwarded again; the swallowed ones stay silent. */
        restore() {
            dark = false;
        },
        close() {
            for (const pair of pairs) (pair.client.destroy(), pair.upstream.destroy());
            pairs.clear();
            return new Promise((resolve) => server.close(resolve));
        },
    };
}
