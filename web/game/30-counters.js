// The credit and throw counters and their HUD texts. The rules that change them come later
// in the game script; the counters live here so that a restored game can be shown at once.

let credits = 0; // never negative
let throwCount = 0; // throws that have reached their result

function throwCountText(n) {
    return n + (n === 1 ? ' Wurf' : ' Würfe');
}

function showCredits() {
    creditsEl.textContent = String(credits);
}

function showThrowCount() {
    throwCountEl.textContent = throwCountText(throwCount);
}
