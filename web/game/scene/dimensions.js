// The tent's measurements, the camera's framing and a glass's fill level: plain values and maths,
// free of the DOM and of the scene, so that node can check them. Lengths are scene units, y up,
// x along the table (thrower at negative x, catcher at positive x), z toward the camera.

import { THREE } from '../three.js';

export const TABLE_Y = 0.95; // height of the table top; glasses are measured from here
export const START_X = -6.4; // where a fresh glass stands, at the thrower's end
export const EDGE_X = 6.0; // the drop-off edge at the catcher's end
export const TABLE_LEFT_X = START_X - 0.3;
const TABLE_RIGHT_X = EDGE_X;
export const TABLE_LEN = TABLE_RIGHT_X - TABLE_LEFT_X;
export const TABLE_CENTER_X = (TABLE_LEFT_X + TABLE_RIGHT_X) / 2;
// The hanging cloth stops short of both ends so that it never hides the catcher past the edge.
export const HANG_WIDTH = TABLE_LEN - 0.4;
export const HANG_CENTER_X = TABLE_CENTER_X;
export const ROOF_Y = 6.4;
export const GLASS_REST_Y = TABLE_Y + 0.07; // a standing glass's origin, the underside of its base
const GLASS_START = new THREE.Vector3(START_X, GLASS_REST_Y, 0);
export const GLASS_DIAM = 0.47; // centre distance of two touching glasses

export const TENT_COLOR_DARK = 0x241608;
export const TENT_COLOR_LIGHT = 0x4f3620;
export const FOG_NEAR = 11;
export const FOG_FAR = 40;

export const CAMERA_HOME = {
    pos: new THREE.Vector3(0.9, 2.9, 21),
    look: new THREE.Vector3(0.9, 1.05, -1.5),
};
export const DESIGN_ASPECT = 16 / 10; // the aspect the picture is composed for
export const BASE_FOV = 36; // vertical field of view in degrees at that aspect
// Beyond 1.5 × the design aspect the table may shrink: the sides of the tent fill the rest.
const MAX_FOV_NARROWING = 1.5;
export const MAX_PIXEL_RATIO = 2;

// Vertical field of view in degrees for a picture of this aspect. Wider pictures narrow it so the
// table keeps its width on screen and only floor and roof are cut; narrower ones keep it and lose
// the sides.
export function fieldOfViewFor(aspect) {
    if (!(aspect > DESIGN_ASPECT)) return BASE_FOV;
    const enger = Math.min(aspect / DESIGN_ASPECT, MAX_FOV_NARROWING);
    const halfRad = THREE.MathUtils.degToRad(BASE_FOV / 2);
    return THREE.MathUtils.radToDeg(2 * Math.atan(Math.tan(halfRad) / enger));
}

// Glass dimensions the fill level is laid out in, in the glass's own frame (origin under the base).
export const BEER_HEIGHT = 0.46;
const BEER_FLOOR_Y = 0.02; // the beer's lowest point in an upright glass
const BEER_RIM_Y = 0.48; // where the beer reaches when the glass is tipped to the mouth
const FOAM_ABOVE_BEER = 0.03; // the foam's centre over the beer's top; it sits a little into the beer
const FOAM_DRINKING_Y = 0.505;
const MIN_BEER_SCALE = 0.02; // an empty glass keeps a sliver, never a degenerate mesh

// Shows how full glass g is: f = 1 full, clamped to [0, 1]. Upright, the beer fills from the bottom
// and carries its foam; tipped at a drinker's mouth (drinking), it runs to the rim and the base
// empties first.
export function setBeerLevel(g, f, drinking) {
    const level = Math.min(1, Math.max(0, Number(f) || 0));
    const beer = g.beerRef;
    const foam = g.foamRef;
    beer.scale.y = Math.max(MIN_BEER_SCALE, level);
    if (drinking) {
        beer.position.y = BEER_RIM_Y - (BEER_HEIGHT / 2) * level;
        foam.position.y = FOAM_DRINKING_Y;
        foam.visible = level > 0.1;
    } else {
        beer.position.y = BEER_FLOOR_Y + (BEER_HEIGHT / 2) * level;
        foam.position.y = BEER_FLOOR_Y + BEER_HEIGHT * level + FOAM_ABOVE_BEER;
        foam.visible = level > 0.12;
    }
}

// The turn that stands a half ring (arc in its own x/y plane, bulging to +y) upright on a wall: its
// x axis becomes vertical and its y axis points along +z, so both ends sit one above the other and
// the arc bulges toward the camera. Used for every handle.
export const HANDLE_TURN = new THREE.Quaternion().setFromRotationMatrix(
    new THREE.Matrix4().makeBasis(
        new THREE.Vector3(0, 1, 0),
        new THREE.Vector3(0, 0, 1),
        new THREE.Vector3(1, 0, 0)
    )
);
