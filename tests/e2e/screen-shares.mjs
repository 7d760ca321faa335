#!/usr/bin/env node
// For a screenshot (PNG, 8-bit RGB or RGBA) of the first-paint series: the shares of near-white and
// of dark pixels within the bounding box of everything that is not the virtual display's black root,
// i.e. within the application's window once it is mapped. Used by tests/e2e/first-paint.test.mjs and,
// on a kept series, from the command line:
//   node tests/e2e/screen-shares.mjs shot.png ...
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

function decodePng(file) {
    const b = readFileSync(file);
    const idat = [];
    let width, height, colourType, depth;
    for (let p = 8; p < b.length; ) {
        const len = b.readUInt32BE(p);
        const type = b.toString('ascii', p + 4, p + 8);
        const data = b.subarray(p + 8, p + 8 + len);
        if (type === 'IHDR') [width, height, depth, colourType] = [data.readUInt32BE(0), data.readUInt32BE(4), data[8], data[9]];
        if (type === 'IDAT') idat.push(data);
        p += 12 + len;
    }
    if (depth !== 8 || (colourType !== 2 && colourType !== 6)) throw new Error(`${file}: not 8-bit RGB(A)`);
    const bpp = colourType === 6 ? 4 : 3;
    const raw = inflateSync(Buffer.concat(idat));
    const stride = width * bpp;
    const px = Buffer.alloc(height * stride);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)];
        for (let x = 0; x < stride; x++) {
            const v = raw[y * (stride + 1) + 1 + x];
            const a = x >= bpp ? px[y * stride + x - bpp] : 0;
            const up = y ? px[(y - 1) * stride + x] : 0;
            const c = x >= bpp && y ? px[(y - 1) * stride + x - bpp] : 0;
            const paeth = () => {
                const p0 = a + up - c;
                const [pa, pb, pc] = [Math.abs(p0 - a), Math.abs(p0 - up), Math.abs(p0 - c)];
                return pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
            };
            const pred = [0, a, up, (a + up) >> 1, filter === 4 ? paeth() : 0][filter];
            px[y * stride + x] = (v + pred) & 255;
        }
    }
    return { width, height, bpp, px };
}

/** A share above this is a view standing white, not white text on the editor's dark. */
export const WHITE_WINDOW_SHARE = 0.25;

/** { window: null } before the window is mapped, else { window: 'WxH', white, dark } as shares of it. */
export function screenShares(file) {
    const { width, height, bpp, px } = decodePng(file);
    const at = (x, y) => (y * width + x) * bpp;
    let [x0, y0, x1, y1] = [width, height, -1, -1];
    for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++) {
            const i = at(x, y);
            if (px[i] + px[i + 1] + px[i + 2] > 0) [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
        }
    if (x1 < 0) return { window: null };
    let white = 0;
    let dark = 0;
    for (let y = y0; y <= y1; y++)
        for (let x = x0; x <= x1; x++) {
            const i = at(x, y);
            const [r, g, b] = [px[i], px[i + 1], px[i + 2]];
            if (r > 235 && g > 235 && b > 235) white++;
            else if (r + g + b < 3 * 90) dark++;
        }
    const n = (x1 - x0 + 1) * (y1 - y0 + 1);
    return { window: `${x1 - x0 + 1}x${y1 - y0 + 1}`, white: white / n, dark: dark / n };
}

function printSeries(files) {
    let whiteShots = 0;
    for (const file of files) {
        const name = path.basename(file, '.png');
        const shares = screenShares(file);
        if (!shares.window) {
            console.log(`${name} ms  no window yet`);
            continue;
        }
        if (shares.white > WHITE_WINDOW_SHARE) whiteShots++;
        console.log(
            `${name} ms  window ${shares.window}  near-white ${(100 * shares.white).toFixed(1)} %  dark ${(100 * shares.dark).toFixed(1)} %`,
        );
    }
    console.log(whiteShots ? `${whiteShots} screenshots show a mostly white window` : 'no screenshot shows a white window');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) printSeries(process.argv.slice(2));
