// Stand-ins for the celebration, the catcher's drink, the camera tours and the rescue by a
// guest, doing only what the referee's verdicts need until the animations replace this file:
// a hit shows "PROST!" and keeps the caught glass for the catcher, a stranded glass is taken
// by the nearest front-row guest who can still drink and vanishes when the result ends.

const CELEBRATE_MS = 2900;
const RESCUE_MS = 7100;

let cameraTouring = false;
let drinkAnimActive = false;
let drinkGlass = null;
let rescue = null;

function celebrate(g) {
    drinkGlass = g;
    drinkAnimActive = true;
    prostBanner.classList.add('show');
    setGameTimeout(endCelebrate, CELEBRATE_MS);
}

function endCelebrate() {
    prostBanner.classList.remove('show');
}

// The nearest pair of a standing glass and a front-row guest on their feet; on a tie the pair
// found first (glasses in pool order, then guests in crowd order).
function pickRescue() {
    let best = null;
    let bestDistance = Infinity;
    for (const g of glassPool) {
        if (g.gmode !== 'rest') continue;
        for (const fig of crowdFigures) {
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

function startRescue(guest, g) {
    guest.busy = true;
    rescue = { fig: guest, glass: g, energyFrom: guest.energy };
    return true;
}

function endRescue() {
    showEnergyBars(false);
    if (!rescue) return;
    retireGlass(rescue.glass);
    const fig = rescue.fig;
    fig.energy = Math.max(0, rescue.energyFrom - ENERGY_PER_BEER);
    fig.downed = fig.energy <= 0;
    fig.busy = false;
    rescue = null;
}
