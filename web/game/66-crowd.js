// The crowd: two rows behind the table facing the camera, and the six guests of the front row near
// the camera with their backs to it, kept out of the sight lines to the mouth and the thrower.

function buildBackRow(firstX, lastX, step, zFront, zSpread, baseScale, seedOffset) {
    for (let i = 0; firstX + i * step <= lastX; i++) {
        const x = firstX + i * step + (Math.random() * 2 - 1) * 0.3;
        const z = zFront - Math.random() * zSpread;
        const scale = baseScale + Math.random() * 0.12;
        buildRevelers(x, z, scale, Math.random() < 0.55, i + seedOffset, 0, false);
    }
}

buildBackRow(-12.5, 13, 1.85, -2.4, 1.5, 0.95, 0);
buildBackRow(-12, 12.5, 2.3, -4.7, 1.7, 0.9, 3);
frontRowSpots(Math.random).forEach((x, i) => {
    buildRevelers(x, FG_Z - 0.7 + Math.random() * 1.7, 0.84 + Math.random() * 0.06, true, i + 2, Math.PI, true);
});
