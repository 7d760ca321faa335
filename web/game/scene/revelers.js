// The revelers in traditional dress. They share every geometry and all materials except their own
// body and accent colours, so that some thirty low-poly figures stay cheap.

import { THREE } from '../three.js';
import { makeEnergyBar, setEnergyBar } from './energy-bars.js';
import {
    addMesh,
    bakedGeometry,
    box,
    cone,
    cylinder,
    darkEyeMat,
    hatMat,
    leatherDarkMat,
    lederhosenMat,
    mouthDarkMat,
    openHand,
    shoeMat,
    skinDarkMat,
    skinMat,
    sockMat,
    sphere,
    standardMat,
} from './figure-kit.js';
import { ENERGY_MAX, HAIR_COLORS, revelerLook } from './figure-layout.js';
import { scene } from './stage.js';

const revelerGeo = {
    leg: cylinder(0.075, 0.065, 0.56, 7),
    shoe: box(0.15, 0.09, 0.24),
    torso: cylinder(0.2, 0.24, 0.5, 10),
    head: sphere(0.185, 10, 8),
    upperArm: cylinder(0.058, 0.05, 0.28, 6),
    forearm: cylinder(0.05, 0.047, 0.2, 6),
    eye: sphere(0.021, 6, 5),
    neck: cylinder(0.07, 0.078, 0.1, 7),
    skirt: cylinder(0.2, 0.33, 0.44, 10),
    // Open, over the front only.
    apron: new THREE.CylinderGeometry(0.21, 0.31, 0.4, 10, 1, true, -0.9, 1.8),
    shorts: cylinder(0.22, 0.25, 0.36, 10),
    belt: cylinder(0.228, 0.228, 0.06, 10),
    blouse: cylinder(0.19, 0.2, 0.14, 10),
    strap: box(0.045, 0.5, 0.024),
    strapBar: box(0.2, 0.05, 0.04),
    throat: sphere(0.03, 7, 5),
    phone: box(0.07, 0.13, 0.018),
    screen: box(0.055, 0.105, 0.005),
    nose: cone(0.028, 0.055, 6),
    mouth: sphere(0.04, 8, 6),
    braid: cylinder(0.032, 0.026, 0.2, 6),
    hatBrim: cylinder(0.235, 0.235, 0.028, 12),
    hatCrown: cone(0.145, 0.19, 10),
};
// What of a body never moves apart and shares one material is baked once per outfit kind: skirt
// and bodice, apron and blouse, or shorts and braces.
const revelerBodyGeo = {
    dirndlBody: bakedGeometry([
        [revelerGeo.skirt, [0, 0.83, 0]],
        [revelerGeo.torso, [0, 1.2, 0]],
    ]),
    dirndlAccent: bakedGeometry([
        [revelerGeo.apron, [0, 0.84, 0], null, [1, 1, 1.04]],
        [revelerGeo.blouse, [0, 1.4, 0]],
    ]),
    leather: bakedGeometry([
        [revelerGeo.shorts, [0, 0.8, 0]],
        ...[-1, 1].map((s) => [revelerGeo.strap, [s * 0.085, 1.2, 0.212], [0, 0, -s * 0.1]]),
        [revelerGeo.strapBar, [0, 1.28, 0.225]],
    ]),
};
const revelerHairMats = HAIR_COLORS.map((color) => standardMat(color, 0.95));
const phoneMat = standardMat(0x1b1b20, 0.5);
const phoneScreenMat = new THREE.MeshBasicMaterial({ color: 0x9ed4ff });
// The hairCap() sphere of a reveler's head, shared like the rest and placed by the caller.
const revelerHairGeo = sphere(0.194, 12, 9);

const CHEER_BASE_Z = Object.freeze([-2.35, 2.35]); // arms raised up and outward
const REST_BASE_Z = Object.freeze([-0.14, 0.14]); // arms hanging slightly away from the body
const THROAT_BASE_Y = 1.49;
const FACING_JITTER = 0.225;
export const BAR_HEIGHT_PER_SCALE = 2.25; // a bar floats this high over a guest of scale 1

// Every reveler ever built, in the order built: first back row, second back row, front row.
export const crowdFigures = [];

function addRevelerLegs(fig, look) {
    const legMat = look.outfit.dirndl ? sockMat : skinMat;
    const pivots = [];
    for (const s of [-1, 1]) {
        const hip = new THREE.Group();
        hip.position.set(s * 0.1, 0.66, 0);
        addMesh(hip, revelerGeo.leg, legMat, [0, -0.28, 0]);
        addMesh(hip, revelerGeo.shoe, shoeMat, [0, -0.6, 0.04]);
        fig.add(hip);
        pivots.push(hip);
    }
    return pivots;
}

function addRevelerBody(fig, look, bodyMat, accentMat) {
    if (look.outfit.dirndl) {
        addMesh(fig, revelerBodyGeo.dirndlBody, bodyMat, [0, 0, 0]);
        addMesh(fig, revelerBodyGeo.dirndlAccent, accentMat, [0, 0, 0]);
    } else {
        addMesh(fig, revelerBodyGeo.leather, lederhosenMat, [0, 0, 0]);
        addMesh(fig, revelerGeo.belt, leatherDarkMat, [0, 0.96, 0]);
        addMesh(fig, revelerGeo.torso, accentMat, [0, 1.2, 0]);
    }
    addMesh(fig, revelerGeo.neck, skinMat, [0, 1.5, 0]);
    return addMesh(fig, revelerGeo.throat, skinDarkMat, [0, THROAT_BASE_Y, 0.07]);
}

// Shoulder pivots, -x side first; a phone, if any, in the -x hand.
function addRevelerArms(fig, look, cheering, accentMat) {
    const pivots = [];
    const held = [];
    const baseZ = cheering ? CHEER_BASE_Z : REST_BASE_Z;
    [-1, 1].forEach((s, i) => {
        const shoulder = new THREE.Group();
        shoulder.position.set(s * 0.25, 1.38, 0);
        shoulder.rotation.z = baseZ[i];
        addMesh(shoulder, revelerGeo.upperArm, accentMat, [0, -0.14, 0]);
        addMesh(shoulder, revelerGeo.forearm, skinMat, [0, -0.37, 0]);
        const hand = openHand(s, cheering ? 1 : 0.15);
        hand.position.y = -0.5;
        shoulder.add(hand);
        if (s < 0 && look.phone) {
            held.push(addMesh(shoulder, revelerGeo.phone, phoneMat, [0, -0.53, 0.032]));
            held.push(addMesh(shoulder, revelerGeo.screen, phoneScreenMat, [0, -0.53, 0.045]));
        }
        fig.add(shoulder);
        pivots.push(shoulder);
    });
    return { pivots, held, baseZ };
}

function addRevelerHead(fig, look) {
    const pivot = new THREE.Group();
    pivot.position.y = 1.55;
    fig.add(pivot);
    const hairMat = revelerHairMats[look.hair];
    addMesh(pivot, revelerGeo.head, skinMat, [0, 0.14, 0]);
    addMesh(pivot, revelerHairGeo, hairMat, [0, 0.14, -0.035]);
    for (const s of [-1, 1]) addMesh(pivot, revelerGeo.eye, darkEyeMat, [s * 0.062, 0.165, 0.163]);
    addMesh(pivot, revelerGeo.nose, skinDarkMat, [0, 0.125, 0.182], [Math.PI / 2, 0, 0]);
    const mouth = addMesh(pivot, revelerGeo.mouth, mouthDarkMat, [0, 0.068, 0.172], null, [1, 0.5, 0.5]);
    if (look.outfit.dirndl) {
        for (const s of [-1, 1]) addMesh(pivot, revelerGeo.braid, hairMat, [s * 0.165, 0.03, -0.02], [0, 0, -s * 0.25]);
    } else if (look.hat) {
        addMesh(pivot, revelerGeo.hatBrim, hatMat, [0, 0.27, 0]);
        addMesh(pivot, revelerGeo.hatCrown, hatMat, [0, 0.38, 0]);
    }
    return { pivot, mouth };
}

// One reveler at (x, 0, z): seed picks outfit, hair, phone and hat; facing 0 looks at the camera,
// π turns the back to it; a foreground guest gets energy and a bar.
export function buildRevelers(x, z, scale, cheering, seed, facing, foreground) {
    const look = revelerLook(seed, cheering);
    const bodyMat = standardMat(look.outfit.body, 0.85);
    const accentMat = standardMat(look.outfit.accent, 0.9);
    const fig = new THREE.Group();
    const legPivots = addRevelerLegs(fig, look);
    const throat = addRevelerBody(fig, look, bodyMat, accentMat);
    const arms = addRevelerArms(fig, look, cheering, accentMat);
    const head = addRevelerHead(fig, look);

    fig.position.set(x, 0, z);
    fig.scale.setScalar(scale);
    fig.rotation.y = facing + (Math.random() * 2 - 1) * FACING_JITTER;
    Object.assign(fig, {
        seed,
        legPivots,
        armPivots: arms.pivots,
        cheerPivots: arms.pivots,
        cheerBaseZ: arms.baseZ,
        restBaseZ: REST_BASE_Z,
        headPivot: head.pivot,
        mouthRef: head.mouth,
        throatRef: throat,
        throatBaseY: THROAT_BASE_Y,
        mugs: arms.held,
        baseRotY: fig.rotation.y,
        homePos: fig.position.clone(),
        isCheering: !!cheering,
        isForeground: !!foreground,
        busy: false,
        animPhase: Math.random() * Math.PI * 2,
        animSpeed: 2.4 + Math.random() * 1.6,
        animSway: 0.05 + Math.random() * 0.09,
    });
    if (foreground) {
        fig.energy = ENERGY_MAX;
        fig.downed = false;
        fig.energyBar = makeEnergyBar();
        fig.energyBar.position.set(x, BAR_HEIGHT_PER_SCALE * scale, z);
        setEnergyBar(fig);
    }
    scene.add(fig);
    crowdFigures.push(fig);
    return fig;
}
