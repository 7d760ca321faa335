// The clocks of the two drinking scenes and the choice of a guest who drinks a stranded glass:
// plain values and functions of plain data, so that node can check them.

import { ENERGY_PER_BEER } from '../scene/figure-layout.js';
import { smoothstep } from './easing.js';

export const CELEBRATE_MS = 2900; // the catcher's celebration
export const CROWD_HYPE_MS = 4700; // the crowd's roar after a hit
export const PROST_SHOW_MS = 150;
export const PROST_HIDE_MS = 2750;
const DRINK_ANIM_S = 0.3; // the caught glass's way to the catcher's mouth
// The gulps fill the celebration after the glass arrived, leaving a moment before the face relaxes.
const CATCHER_GULP_SPAN_S = CELEBRATE_MS / 1000 - DRINK_ANIM_S - 0.25;
const GULPS = 3;

export const RESCUE_MS = 7100; // length of a result with a rescue
// Phase ends of the rescue, in seconds from its start.
export const WALK_A = 0.2;
export const WALK_B = 1.85;
export const GRAB_B = 2.35;
export const TURN_B = 3.15;
export const RAISE_B = 3.6;
export const DRINK_B = 5.35;
export const DONE_B = 5.85;
export const BACK_B = 6.85;

// Which of the three gulps a drink that is this far through (0 … 1) is at.
export function gulpNumber(progress) {
    return Math.min(GULPS - 1, Math.floor(GULPS * progress));
}

// Rises and falls once per gulp: 0 between two gulps, 1 in the middle of one.
export function gulpWave(progress) {
    const phase = GULPS * progress;
    return Math.sin(Math.PI * (phase - Math.floor(phase)));
}

// Where the catcher's drink is at s seconds after the catch, written into out: fD the eased way
// to the mouth, gp the share drunk, w the gulp wave, and gulp the gulp to be heard (−1 while the
// glass is still on its way).
export function catcherDrinkTiming(s, out) {
    const approach = Math.min(1, s / DRINK_ANIM_S);
    out.fD = smoothstep(approach);
    out.gp = Math.min(1, Math.max(0, s - DRINK_ANIM_S) / Math.max(0.1, CATCHER_GULP_SPAN_S));
    const atMouth = approach >= 1;
    out.w = atMouth ? gulpWave(out.gp) : 0;
    out.gulp = atMouth ? gulpNumber(out.gp) : -1;
    return out;
}

// The fraction of the phase from a to b that t has reached, eased, 0 before and 1 after.
export function phaseEase(t, a, b) {
    return smoothstep(Math.min(1, Math.max(0, (t - a) / (b - a))));
}

// The nearest pair of a standing glass (the one just thrown included) and a front-row guest who
// is neither busy nor down, measured along the table; on a tie the pair found first stays
// (glasses in pool order, then guests in crowd order). Null when there is no such pair.
export function pickRescue(glasses, guests) {
    let best = null;
    let bestDistance = Infinity;
    for (const g of glasses) {
        if (g.gmode !== 'rest') continue;
        for (const fig of guests) {
            if (!fig.isForeground || fig.busy || fig.downed) continue;
            const distance = Math.abs(fig.position.x - g.gx);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = { guest: fig, glass: g };
            }
        }
    }
    return best;
}

// What a glass does to a guest with this much energy.
export function rescueEnergy(energyFrom) {
    const left = energyFrom - ENERGY_PER_BEER;
    return { energyFrom, energyTo: Math.max(0, left), collapses: left <= 0 };
}
