// The credit and throw counters and their HUD texts. The referee decides when they change; they
// live here so that a restored game can be shown at once.

import { throwCountText } from '../rules/rules.js';
import { creditsEl, throwCountEl } from './elements.js';

export let credits = 0; // never negative
export let throwCount = 0; // throws that have reached their result

function showCredits() {
    creditsEl.textContent = String(credits);
}

function showThrowCount() {
    throwCountEl.textContent = throwCountText(throwCount);
}

export function addCredits(n) {
    credits += n;
    showCredits();
}

export function countThrow() {
    throwCount += 1;
    showThrowCount();
}

export function setCounters(creditsNow, throwsNow) {
    credits = creditsNow;
    throwCount = throwsNow;
    showCredits();
    showThrowCount();
}

export function resetCounters() {
    setCounters(0, 0);
}
