// Where the people stand and what follows from how they are built: the catcher's face frame and
// the mouth target of the game, the guests' energy, what a reveler's seed decides, and the front
// row's clear zones. Plain values and maths only, so that node can check them.

import { THREE } from '../three.js';
import { CAMERA_HOME, EDGE_X, TABLE_LEFT_X } from './dimensions.js';

export const THROWER_X = TABLE_LEFT_X - 0.42; // beside the table's left end
export const THROWER_Z = 0;
export const THROWER_SCALE = 1.35;
export const THROWER_TURN_Y = 0.32; // turned toward the table

export const CATCHER_X = EDGE_X + 0.5; // lying just past the table's right edge
export const CATCHER_Z = 0.02;
export const CATCHER_SCALE = 1.35;

// The catcher's face frame, in his own frame: the head's centre and three directions. The face
// looks toward the camera, tilted up toward the arriving glass.
export const FACE_CENTRE = new THREE.Vector3(-0.05, 0.34, 0);
export const FACE_N = new THREE.Vector3(0, 0.451, 0.893); // out of the face
const FACE_U = new THREE.Vector3(0, 0.893, -0.451); // up the face, toward the forehead
const FACE_R = new THREE.Vector3(1, 0, 0); // across the face

export function facePoint(n, u, r) {
    return FACE_CENTRE.clone()
        .addScaledVector(FACE_N, n)
        .addScaledVector(FACE_U, u)
        .addScaledVector(FACE_R, r);
}

export const MOUTH_POS = facePoint(0.185, -0.1, 0); // in the catcher's own frame

// The mouth target of a catcher lying at catcherX with this scale; the mouth's depth plays no part.
export function mouthTarget(catcherX, scale) {
    return { x: catcherX + MOUTH_POS.x * scale, y: MOUTH_POS.y * scale };
}

export const MOUTH_X = mouthTarget(CATCHER_X, CATCHER_SCALE).x;
export const MOUTH_Y = mouthTarget(CATCHER_X, CATCHER_SCALE).y;
export const MOUTH_TOL = 0.85; // horizontal tolerance of a hit on either side of MOUTH_X

export const ENERGY_MAX = 50; // a front-row guest goes down with the fifth glass
export const ENERGY_PER_BEER = 10;

// Share of a full energy bar that energy e shows.
export function energyFraction(e) {
    return Math.min(1, Math.max(0, e / ENERGY_MAX));
}

// Outfits by seed mod 7: body colour, accent colour, and whether it is a dirndl or lederhosen.
const OUTFITS = [
    { body: 0x1e4c8a, accent: 0xfbf5e6, dirndl: true }, // blue dirndl
    { body: 0x8a1e2e, accent: 0xfbf5e6, dirndl: true }, // red dirndl
    { body: 0x2e6b3c, accent: 0xfbf5e6, dirndl: true }, // green dirndl
    { body: 0x5a3a22, accent: 0xf7f2e4, dirndl: false }, // brown lederhosen
    { body: 0x3c3228, accent: 0xf7f2e4, dirndl: false }, // dark lederhosen
    { body: 0x6d4a8a, accent: 0xfbf5e6, dirndl: true }, // violet dirndl
    { body: 0x2b4a5e, accent: 0xf7f2e4, dirndl: false }, // lederhosen with a dark jacket
];
export const HAIR_COLORS = [0x2a1c10, 0x6b4423, 0xd8b45a, 0x3a2a1a, 0x8a5a2c];

// What a reveler's seed decides; everything else about a figure is left to chance on every load.
export function revelerLook(seed, cheering) {
    const outfit = OUTFITS[seed % OUTFITS.length];
    return {
        outfit,
        hair: (3 * seed + 1) % HAIR_COLORS.length,
        phone: !!cheering && (7 * seed) % 11 === 0,
        // A dirndl always gets braids instead of a hat.
        hat: !outfit.dirndl && (5 * seed) % 3 === 0,
    };
}

export const FG_Z = 9.2; // depth of the front row, near the camera, backs turned to it
const FRONT_ROW_FIRST_X = -5.6;
const FRONT_ROW_LAST_X = 7.0;
const FRONT_ROW_STEP = 1.3;
const FRONT_ROW_JITTER = 0.175;

// The x in a row at depth rowZ that lies, seen from above, on the line from the camera's home to
// the target.
export function screenAlignedX(targetX, targetZ, rowZ) {
    const home = CAMERA_HOME.pos;
    return home.x + ((targetX - home.x) * (home.z - rowZ)) / (home.z - targetZ);
}

// The front row keeps out of the sight lines from the camera to the catcher's mouth and to the
// thrower, so that neither is ever hidden by a guest's back.
export const CLEAR_ZONES = [
    { centre: screenAlignedX(MOUTH_X, 0.02, FG_Z), radius: 1.5 },
    { centre: screenAlignedX(THROWER_X, THROWER_Z, FG_Z), radius: 1.3 },
];

export function inClearZone(x) {
    return CLEAR_ZONES.some((zone) => Math.abs(x - zone.centre) < zone.radius);
}

// The front row's places: a candidate every 1.3 with a small random shift, those in a clear zone
// dropped. random() gives numbers in [0, 1).
export function frontRowSpots(random) {
    const spots = [];
    for (let i = 0; FRONT_ROW_FIRST_X + i * FRONT_ROW_STEP <= FRONT_ROW_LAST_X; i++) {
        const x = FRONT_ROW_FIRST_X + i * FRONT_ROW_STEP + (random() * 2 - 1) * FRONT_ROW_JITTER;
        if (!inClearZone(x)) spots.push(x);
    }
    return spots;
}
