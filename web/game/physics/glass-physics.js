// Glass physics on the table, as plain functions over glasses that carry the fields
// gx, gy, gv, gvy, grot and gmode. The table is one lane along x; beyond EDGE_X a glass
// falls in the x/y plane. Nothing here touches the scene: the page hands in the pool.

import { EDGE_X, GLASS_DIAM } from '../scene/dimensions.js';
import { MOUTH_TOL, MOUTH_X, MOUTH_Y } from '../scene/figure-layout.js';
import { glassPool } from '../scene/glasses.js';

export const FRICTION = 2.15; // units/s², deceleration while sliding
export const GRAVITY = 9.8; // units/s², acceleration in flight
const RESTITUTION = 0.72; // share of the closing speed that survives a glass-on-glass push
const REST_SPEED = 0.02; // units/s; a glass this slow stops
const FLOOR_Y = 0.12; // height at which a falling glass has hit the floor

// One glass, one step. Returns "caught" or "floor" when the glass arrives there in this step.
function moveGlass(g, dt) {
    if (g.gmode === 'slide') {
        g.gv = Math.max(0, g.gv - FRICTION * dt);
        g.gx += g.gv * dt;
        // The edge comes first, so a glass that creeps over it in its last slow step still falls.
        if (g.gx >= EDGE_X) {
            g.gx = EDGE_X;
            g.gmode = 'fly';
            g.gvy = 0;
        } else if (g.gv <= REST_SPEED) {
            g.gv = 0;
            g.gmode = 'rest';
        }
        return null;
    }
    if (g.gmode === 'fly') {
        const prevY = g.gy;
        g.gvy -= GRAVITY * dt;
        g.gx += g.gv * dt;
        g.gy += g.gvy * dt;
        g.grot += (1.5 + 0.4 * g.gv) * dt;
        // Looking for the crossing of mouth height within the step keeps the test
        // independent of the step size: a coarse step cannot jump over the mouth.
        if (g.gy <= MOUTH_Y && MOUTH_Y < prevY && Math.abs(g.gx - MOUTH_X) <= MOUTH_TOL) {
            g.gmode = 'caught';
            return 'caught';
        }
        if (g.gy <= FLOOR_Y) {
            g.gy = FLOOR_Y;
            g.gmode = 'floor';
            return 'floor';
        }
    }
    return null;
}

// The glasses on the table, in order along it; kept from step to step, so that a rolling glass
// makes no garbage each frame.
const onTable = [];

function onTheTable(g) {
    return g.gmode === 'slide' || g.gmode === 'rest';
}

// Insertion by position, stable: glasses at the same x keep their pool order.
function sortOnTable(glasses) {
    onTable.length = 0;
    for (let i = 0; i < glasses.length; i++) {
        const g = glasses[i];
        if (!onTheTable(g)) continue;
        let at = onTable.length;
        onTable.push(g);
        while (at > 0 && onTable[at - 1].gx > g.gx) {
            onTable[at] = onTable[at - 1];
            at--;
        }
        onTable[at] = g;
    }
}

// Pushes between glasses on the table: one sorted sweep from left to right, so a push
// travels along a row of touching glasses contact by contact within the same step.
export function collideGlasses(glasses = glassPool) {
    sortOnTable(glasses);
    for (let i = 0; i + 1 < onTable.length; ++i) {
        const a = onTable[i];
        const b = onTable[i + 1];
        const gap = b.gx - a.gx;
        if (gap >= GLASS_DIAM)
            continue;
        const half = (GLASS_DIAM - gap) / 2;
        a.gx -= half;
        b.gx += half;
        if (a.gv <= b.gv)
            continue;
        const u1 = a.gv;
        const u2 = b.gv;
        a.gv = ((1 - RESTITUTION) * u1 + (1 + RESTITUTION) * u2) / 2;
        b.gv = ((1 + RESTITUTION) * u1 + (1 - RESTITUTION) * u2) / 2;
        if (a.gv > REST_SPEED)
            a.gmode = 'slide';
        if (b.gv > REST_SPEED)
            b.gmode = 'slide';
    }
}

// A standing glass that the overlap correction alone moved past the edge would otherwise
// stand in the air beyond the table; it tips off the edge like a slow slider instead.
function dropGlassesPastEdge(glasses) {
    for (let i = 0; i < glasses.length; i++) {
        const g = glasses[i];
        if (g.gmode === 'rest' && g.gx > EDGE_X) {
            g.gmode = 'fly';
            g.gvy = 0;
        }
    }
}

const stepReport = { caught: null, landed: [] };

// One physics step over the whole pool, in pool order. Reports the glass caught in this
// step and the glasses that reached the floor, in the order they landed. The report is the
// same object every step, overwritten by the next one.
export function advanceGlasses(glasses, dt) {
    stepReport.caught = null;
    stepReport.landed.length = 0;
    for (let i = 0; i < glasses.length; i++) {
        const g = glasses[i];
        const arrival = moveGlass(g, dt);
        if (arrival === 'caught')
            stepReport.caught = g;
        else if (arrival === 'floor')
            stepReport.landed.push(g);
    }
    collideGlasses(glasses);
    dropGlassesPastEdge(glasses);
    return stepReport;
}

export function anyGlassMoving(glasses) {
    for (let i = 0; i < glasses.length; i++) {
        if (glasses[i].gmode === 'slide' || glasses[i].gmode === 'fly') return true;
    }
    return false;
}
