// Every timer of a result or a celebration belongs to the game that started it. The header's
// restart can come at any moment; a timer of an earlier game then does nothing, so it can
// neither end a result of the new game nor put the phase back to idle in the middle of a throw.
// The timers keep the game's clock: while the view is hidden they stand still with the animations
// they belong to, and go on with the time they had left when it is shown again.

import { gameNow } from './game-clock.js';

export let gameSerial = 0;

// The timers not yet run, each with its due time on the game's clock.
const pending = new Set();

function arm(timer, ms) {
    timer.due = gameNow() + ms;
    timer.id = setTimeout(() => {
        pending.delete(timer);
        if (timer.serial === gameSerial) timer.fn();
    }, ms);
}

export function setGameTimeout(fn, ms) {
    const timer = { fn, serial: gameSerial, due: 0, id: 0 };
    pending.add(timer);
    arm(timer, ms);
}

// Called just after the game's clock has stopped.
export function holdGameTimers() {
    for (const timer of pending) {
        clearTimeout(timer.id);
        timer.left = Math.max(0, timer.due - gameNow());
    }
}

// Called just after the game's clock goes again.
export function resumeGameTimers() {
    for (const timer of pending) arm(timer, timer.left);
}

// A new game: the timers of the game before fall silent.
export function cancelGameTimers() {
    gameSerial += 1;
}
