// Square RGBA images painted with rectangles in memory, as a 2D canvas paints them: an edge that
// falls inside a pixel covers it in part, and a translucent colour blends over what is there. The
// page paints its patterns this way rather than on a 2D canvas, because Chromium opens a second GPU
// context for the first 2D canvas of a page and holds the page's thread until it stands, which put
// a few hundred milliseconds in front of the first frame.
//
// Rows are kept bottom-up, the order WebGL reads them in, so y counts down from the top as on a canvas.

export function newPixelImage(size) {
    return { size, data: new Uint8Array(size * size * 4) };
}

// How much of the pixel [i, i + 1) the span [from, to) covers.
function coverage(i, from, to) {
    return Math.max(0, Math.min(i + 1, to) - Math.max(i, from));
}

// Source over destination, the colours kept unpremultiplied as a canvas gives them back: a seam
// between two rectangles that each cover part of a pixel stays slightly translucent there too.
function blend(data, p, rgb, a) {
    const under = (data[p + 3] / 255) * (1 - a);
    const out = a + under;
    if (out === 0) return;
    for (let c = 0; c < 3; c++) data[p + c] = Math.round((rgb[c] * a + data[p + c] * under) / out);
    data[p + 3] = Math.round(255 * out);
}

// color: 0xrrggbb; alpha: 0..1. The rectangle is clipped to the image.
export function fillRect(image, x, y, w, h, color, alpha = 1) {
    const { size, data } = image;
    const rgb = [(color >> 16) & 0xff, (color >> 8) & 0xff, color & 0xff];
    const x0 = Math.max(0, Math.floor(x));
    const x1 = Math.min(size, Math.ceil(x + w));
    const y0 = Math.max(0, Math.floor(y));
    const y1 = Math.min(size, Math.ceil(y + h));
    for (let row = y0; row < y1; row++) {
        const rowCover = coverage(row, y, y + h);
        const base = (size - 1 - row) * size * 4;
        for (let col = x0; col < x1; col++) {
            blend(data, base + col * 4, rgb, alpha * rowCover * coverage(col, x, x + w));
        }
    }
}

