// Every timer of a result or a celebration belongs to the game that started it. The header's
// restart can come at any moment; a timer of an earlier game then does nothing, so it can
// neither end a result of the new game nor put the phase back to idle in the middle of a throw.

export let gameSerial = 0;

export function setGameTimeout(fn, ms) {
    const serial = gameSerial;
    return setTimeout(() => {
        if (serial === gameSerial) fn();
    }, ms);
}

// A new game: the timers of the game before fall silent.
export function cancelGameTimers() {
    gameSerial += 1;
}
