// The tests' handle on the page, bundled ahead of the game's entry into test builds only (see
// helpers/page.mjs). It does nothing unless a test defined window.__QUIRLO_TEST__ before the page's
// scripts ran; then it fills that object with views of the modules' state and with set-ups. What needs
// the 3D library arrives once the library is known to be there, before the game starts.
import { libraryLoaded } from '../../../web/game/three.js';
import { PAGE_SETTINGS } from '../../../web/game/page-settings.js';
import { musicMuted, playSfx, restoreMuted } from '../../../web/game/host/page-audio.js';
import { enterPseudoFullscreen, exitPseudoFullscreen, isFullscreen } from '../../../web/game/ui/fullscreen.js';
import { hideStageMessage, showStageMessage } from '../../../web/game/ui/stage-message.js';

const hook = window.__QUIRLO_TEST__;

if (hook) {
    // A test points the page at its own highscore server.
    if (hook.highscoreApi) PAGE_SETTINGS.highscoreApi = hook.highscoreApi;
    Object.assign(hook, {
        showStageMessage,
        hideStageMessage,
        isFullscreen,
        enterPseudoFullscreen,
        exitPseudoFullscreen,
        playSfx,
        restoreMuted,
        isMuted: () => musicMuted,
    });
    if (libraryLoaded()) import('./game-hooks.js').then(({ installGameHooks }) => installGameHooks(hook));
}
