// The glasses on the table in play: one physics step over the pool, the record of what it
// caught or dropped during this throw, and the glasses drawn where the physics put them.

import { playSfx } from '../host/page-audio.js';
import { advanceGlasses, anyGlassMoving } from '../physics/glass-physics.js';
import { GLASS_REST_Y } from '../scene/dimensions.js';
import { glassPool } from '../scene/glasses.js';
import { decideResult } from './referee.js';

export let caughtGlass = null; // caught in the mouth during the current throw
export let fallenGlass = null; // the last glass of the current throw to break on the floor

// The thrown glass starts sliding; nothing is caught or fallen yet in this throw.
export function launchGlass(g, v0) {
    forgetThrow();
    g.gv = v0;
    g.gmode = 'slide';
}

export function forgetThrow() {
    caughtGlass = null;
    fallenGlass = null;
}

export function glassesMoving() {
    return anyGlassMoving(glassPool);
}

export function stepGlasses(dt) {
    const step = advanceGlasses(glassPool, dt);
    if (step.caught) caughtGlass = step.caught;
    for (let i = 0; i < step.landed.length; i++) {
        playSfx('glasbruch');
        fallenGlass = step.landed[i];
    }
    drawGlasses();
    decideResult();
}

// A caught glass belongs to the catch animation, and a retired one is hidden.
export function drawGlasses() {
    for (let i = 0; i < glassPool.length; i++) {
        const g = glassPool[i];
        if (g.gmode === 'rest' || g.gmode === 'slide') {
            g.position.set(g.gx, GLASS_REST_Y, 0);
            g.rotation.set(0, 0, 0);
        } else if (g.gmode === 'fly' || g.gmode === 'floor') {
            // Tipped forward, toward the catcher, as it falls.
            g.position.set(g.gx, g.gy, 0);
            g.rotation.set(0, 0, -g.grot);
        }
    }
}
