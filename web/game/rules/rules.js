// The rules of the game as plain functions: tiers, abandoned glasses, the Game Over text and
// the saved game's conversions. The game state that uses them follows in the next section.

export const STATE_IDLE = 'idle';
export const STATE_ROLLING = 'rolling';
export const STATE_RESULT = 'result';

const NAME_MAX_CHARS = 60; // the entry form's limit for a first or last name

export const TIER_STEP = 200; // credits between two highscore tiers; the first tier is 200
export const GAME_OVER_GLASSES = 5; // most abandoned glasses allowed; one more ends the game
export const HIT_CREDITS = 20;
export const HIT_RESULT_EXTRA_MS = 200; // a hit's result outlasts the celebration by this much
export const FALL_RESULT_MS = 1500;
export const NOBODY_RESULT_MS = 1600;
export const BANNER_MS = 1500;
export const START_TOLERANCE = 0.01; // the current glass counts as ready this close to START_X

// The tier an award reaches, or null. At most one tier per award, and none while an entry is
// still pending. The recorded throw count is the one before the throw that reached the tier.
export function tierReached(creditsNow, nextTierNow, entryPending, throwsSoFar) {
    if (creditsNow < nextTierNow || entryPending)
        return null;
    return { pendingTier: nextTierNow, nextTier: nextTierNow + TIER_STEP, throwsAtWin: throwsSoFar };
}

// Glasses at rest on the table other than the one standing ready at the thrower's end.
export function countAbandoned(glasses, current) {
    return glasses.filter((g) => g.gmode === 'rest' && g !== current).length;
}

export function throwCountText(n) {
    return n + (n === 1 ? ' Wurf' : ' Würfe');
}

export function gameOverText(abandoned, creditsNow, throws) {
    return abandoned + ' Maß stehen auf dem Tisch und keiner trinkt sie mehr aus. '
        + 'Du hast ' + creditsNow + ' Credits in ' + throws + (throws === 1 ? ' Wurf' : ' Würfen')
        + ' geschafft.';
}

// The conversion of a bitwise OR with 0: fraction dropped toward zero, numeric text read as
// its number, anything else 0, out-of-range values wrapped to 32 bits.
function toInt32(value) {
    return value | 0;
}

// The game-state JSON's object; the key order is part of the format. The address never goes
// into it, since a host project is passed on to other people.
export function savedGame(game) {
    const who = game.identity;
    return {
        credits: game.credits,
        throwCount: game.throwCount,
        nextTier: game.nextTier,
        muted: game.muted,
        first: who ? who.firstname : '',
        last: who ? who.lastname : '',
        contest: who ? who.contest : false,
    };
}

// A saved name as the form would have taken it: a longer one was never typed there and would be
// sent with every save and every automatic entry.
function formName(value) {
    // Cut by UTF-16 units, as the form counts; half a character is dropped.
    return String(value).slice(0, NAME_MAX_CHARS).replace(/[\uD800-\uDBFF]$/, '');
}

// Reads a saved game leniently: wrong or missing fields are repaired, never rejected.
// identity is null when the saved game names nobody completely.
export function readSavedGame(st) {
    return {
        credits: Math.max(0, toInt32(st.credits)),
        throwCount: Math.max(0, toInt32(st.throwCount)),
        nextTier: Math.max(TIER_STEP, toInt32(st.nextTier)),
        muted: st.muted === true,
        identity: st.first && st.last
            ? { firstname: formName(st.first), lastname: formName(st.last), address: '', contest: !!st.contest }
            : null,
    };
}

// The verdict after a physics step: a catch is a hit at once, even while other glasses still
// move; otherwise nothing is decided until every glass has stopped.
export function verdictAfterStep(caught, moving, fallen) {
    if (caught) return 'hit';
    if (moving) return null;
    return fallen ? 'fall' : 'weak';
}
