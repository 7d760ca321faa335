// The host bridge (web/bridge.js, the page's first script): music, effects and the registration of
// the game all go through it. Read once; without it (an old or broken page) the game plays silently.

export const host = window.quirloHost || null;

// Registers the game, which restores the saved game and starts the periodic save.
export function attachToHost(game) {
    if (host && typeof host.attach === 'function') host.attach(game);
}
