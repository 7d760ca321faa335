// The referee: the game's phase, credits, tiers and throw count, the verdict after every
// physics step, the result banner and its timers, and the saved game for the host.

import { celebrate, endCatcherDrink } from '../animation/celebration.js';
import { CELEBRATE_MS, RESCUE_MS, pickRescue } from '../animation/drink-timing.js';
import { endRescue, startRescue } from '../animation/rescue.js';
import { musicMuted, playSfx, restoreMuted } from '../host/page-audio.js';
import {
    BANNER_MS,
    FALL_RESULT_MS,
    HIT_CREDITS,
    HIT_RESULT_EXTRA_MS,
    NOBODY_RESULT_MS,
    START_TOLERANCE,
    STATE_IDLE,
    STATE_RESULT,
    STATE_ROLLING,
    TIER_STEP,
    readSavedGame,
    savedGame,
    tierReached,
    verdictAfterStep,
} from '../rules/rules.js';
import { START_X } from '../scene/dimensions.js';
import { showEnergyBars } from '../scene/energy-bars.js';
import { glass, glassPool, readyNewGlass, retireGlass } from '../scene/glasses.js';
import { crowdFigures } from '../scene/revelers.js';
import { addCredits, countThrow, credits, resetCounters, setCounters, throwCount } from '../ui/counters.js';
import { resultBanner, swingMeter } from '../ui/elements.js';
import { hsIdentity, openHighscoreForm, restoreIdentity } from '../ui/highscore.js';
import { checkGameOver } from './game-over.js';
import { setGameTimeout } from './game-timers.js';
import { caughtGlass, fallenGlass, glassesMoving } from './table-play.js';

export let state = STATE_IDLE;
export let nextTier = TIER_STEP; // the next credit mark still to be reached
export let pendingTier = TIER_STEP; // the mark reached most recently, for which an entry is to be made
export let throwsAtWin = 0; // the throw count when the pending mark was reached
export let hsPending = false; // a highscore entry waits until the current result is over

// The hand has reached the glass: from now on the physics decide.
export function startRolling() {
    state = STATE_ROLLING;
}

// A new game: no throw, no result, no tier reached; the counters at zero.
export function resetReferee() {
    state = STATE_IDLE;
    nextTier = pendingTier = TIER_STEP;
    throwsAtWin = 0;
    hsPending = false;
    resetCounters();
    resultBanner.classList.remove('show', 'miss');
    swingMeter.classList.remove('show');
}

function awardCredits(n) {
    addCredits(n);
    const tier = tierReached(credits, nextTier, hsPending, throwCount);
    if (!tier) return;
    pendingTier = tier.pendingTier;
    nextTier = tier.nextTier;
    throwsAtWin = tier.throwsAtWin;
    hsPending = true;
}

function showResult(hit, label, sub, resetDelay) {
    state = STATE_RESULT;
    const labelEl = document.createElement('span');
    labelEl.textContent = label;
    const subEl = document.createElement('span');
    subEl.id = 'resultCredits';
    subEl.className = 'credits';
    subEl.textContent = sub;
    resultBanner.replaceChildren(labelEl, subEl);
    resultBanner.classList.add('show');
    resultBanner.classList.toggle('miss', !hit);
    countThrow();
    setGameTimeout(() => {
        resultBanner.classList.remove('show');
        swingMeter.classList.remove('show');
    }, BANNER_MS);
    const delay = resetDelay ?? (hit ? CELEBRATE_MS + HIT_RESULT_EXTRA_MS : FALL_RESULT_MS);
    setGameTimeout(endResult, delay);
}

function endResult() {
    state = STATE_IDLE;
    endCatcherDrink();
    endRescue();
    if (glass.gmode !== 'rest' || Math.abs(glass.gx - START_X) > START_TOLERANCE) readyNewGlass();
    if (checkGameOver()) return;
    if (hsPending) {
        hsPending = false;
        openHighscoreForm();
    }
}

// Run at the end of every physics step while a throw rolls.
export function decideResult() {
    if (state !== STATE_ROLLING) return;
    const verdict = verdictAfterStep(caughtGlass, glassesMoving(), fallenGlass);
    if (verdict === 'hit') {
        // The caught glass may be one the thrown glass shoved over the edge; it counts the same.
        state = STATE_RESULT;
        awardCredits(HIT_CREDITS);
        playSfx('applaus');
        celebrate(caughtGlass);
        showResult(true, 'Volltreffer!', '+' + HIT_CREDITS + ' Credits');
    } else if (verdict === 'fall') {
        state = STATE_RESULT;
        retireGlass(fallenGlass);
        readyNewGlass();
        showResult(false, 'Drüber hinweg!', '+0 Credits', FALL_RESULT_MS);
    } else if (verdict === 'weak') {
        state = STATE_RESULT;
        const pick = pickRescue(glassPool, crowdFigures);
        if (pick) {
            showEnergyBars(true);
            startRescue(pick.guest, pick.glass);
            showResult(false, 'Zu schwach!', 'Der Nachbar trinkt sie aus', RESCUE_MS);
        } else {
            // The glass stays where it stopped; the next throw can shove it along.
            readyNewGlass();
            showResult(false, 'Zu schwach!', 'Keiner mehr da - sie bleibt stehen', NOBODY_RESULT_MS);
        }
    }
}

export function getState() {
    return savedGame({ credits, throwCount, nextTier, muted: musicMuted, identity: hsIdentity });
}

export function setState(st) {
    if (!st) return;
    const saved = readSavedGame(st);
    setCounters(saved.credits, saved.throwCount);
    nextTier = saved.nextTier;
    pendingTier = nextTier;
    if (saved.identity) restoreIdentity(saved.identity);
    restoreMuted(saved.muted);
}
