// The referee: the game's phase, credits, tiers and throw count, the verdict after every
// physics step, the result banner and its timers, and the saved game for the host.

let state = STATE_IDLE;
let nextTier = TIER_STEP; // the next credit mark still to be reached
let pendingTier = TIER_STEP; // the mark reached most recently, for which an entry is to be made
let throwsAtWin = 0; // the throw count when the pending mark was reached
let hsPending = false; // a highscore entry waits until the current result is over
let hsIdentity = null; // { firstname, lastname, address, contest } once entered
let gameOver = false;

// Every timer of a result or a celebration belongs to the game that started it. The header's
// restart can come at any moment; a timer of an earlier game then does nothing, so it can
// neither end a result of the new game nor put the phase back to idle in the middle of a throw.
let gameSerial = 0;

function setGameTimeout(fn, ms) {
    const serial = gameSerial;
    return setTimeout(() => {
        if (serial === gameSerial) fn();
    }, ms);
}

function awardCredits(n) {
    credits += n;
    showCredits();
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
    throwCount += 1;
    showThrowCount();
    setGameTimeout(() => {
        resultBanner.classList.remove('show');
        swingMeter.classList.remove('show');
    }, BANNER_MS);
    const delay = resetDelay ?? (hit ? CELEBRATE_MS + HIT_RESULT_EXTRA_MS : FALL_RESULT_MS);
    setGameTimeout(endResult, delay);
}

function endResult() {
    state = STATE_IDLE;
    drinkAnimActive = false;
    // Forgotten as well as retired: the pool hands the glass out again, and a later result
    // must not retire it from under the next throw.
    if (drinkGlass) retireGlass(drinkGlass);
    drinkGlass = null;
    endRescue();
    if (glass.gmode !== 'rest' || Math.abs(glass.gx - START_X) > START_TOLERANCE) glass = acquireGlass();
    if (checkGameOver()) return;
    if (hsPending) openHighscoreForm();
}

// Run at the end of every physics step while a throw rolls.
function decideResult() {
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
        glass = acquireGlass();
        showResult(false, 'Drüber hinweg!', '+0 Credits', FALL_RESULT_MS);
    } else if (verdict === 'weak') {
        state = STATE_RESULT;
        const pick = pickRescue();
        if (pick) {
            showEnergyBars(true);
            startRescue(pick.guest, pick.glass);
            showResult(false, 'Zu schwach!', 'Der Nachbar trinkt sie aus', RESCUE_MS);
        } else {
            // The glass stays where it stopped; the next throw can shove it along.
            glass = acquireGlass();
            showResult(false, 'Zu schwach!', 'Keiner mehr da - sie bleibt stehen', NOBODY_RESULT_MS);
        }
    }
}

function getState() {
    return savedGame({ credits, throwCount, nextTier, muted: musicMuted, identity: hsIdentity });
}

function setState(st) {
    if (!st) return;
    const saved = readSavedGame(st);
    credits = saved.credits;
    throwCount = saved.throwCount;
    nextTier = saved.nextTier;
    pendingTier = nextTier;
    showCredits();
    showThrowCount();
    if (saved.identity) hsIdentity = saved.identity;
    restoreMuted(saved.muted);
}
