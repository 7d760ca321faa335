// The game's clock: the page's clock in milliseconds (performance.now()) less the time the view was
// hidden. Every animation that times itself on the wall clock reads it, so that an animation stands
// still while nobody sees it and goes on from there when the view is shown again.

let stoppedAt = null;
let hiddenMs = 0;

export function gameNow() {
    return (stoppedAt ?? performance.now()) - hiddenMs;
}

export function gameClockStopped() {
    return stoppedAt !== null;
}

export function stopGameClock() {
    if (stoppedAt === null) stoppedAt = performance.now();
}

export function startGameClock() {
    if (stoppedAt === null) return;
    hiddenMs += performance.now() - stoppedAt;
    stoppedAt = null;
}
