// Whether anybody can see the view. A hidden view costs nothing: the frame loop stops asking for
// frames, the game's clock and timers stand still and the page's own animations pause; the sound
// stays as it is, since the plug-in plays it. Shown again, everything goes on from where it stood.
// The browser says when its page is hidden (document.visibilityState); inside the plug-in its
// helper says when the editor's window is not on screen (window.quirloSetShown), which the browser
// there does not notice, and the editor says when the view is hidden inside a window that stays up
// (window.quirloSetEditorShown), which the helper cannot see.

import { startGameClock, stopGameClock } from './game-clock.js';
import { holdGameTimers, resumeGameTimers } from './game-timers.js';

let hostShows = true;
let editorShows = true;
let hidden = false;
const shownAgain = [];

export function viewHidden() {
    return hidden;
}

// fn runs each time the view is shown again after it was hidden.
export function onViewShownAgain(fn) {
    shownAgain.push(fn);
}

function update() {
    const nowHidden = !hostShows || !editorShows || document.visibilityState === 'hidden';
    if (nowHidden === hidden) return;
    hidden = nowHidden;
    document.documentElement.classList.toggle('view-hidden', hidden);
    if (hidden) {
        stopGameClock();
        holdGameTimers();
        return;
    }
    startGameClock();
    resumeGameTimers();
    for (const fn of shownAgain) fn();
}

export function watchViewShown() {
    // The helper and the editor may have said so before the game was there to hear it.
    hostShows = window.quirloShown !== false;
    editorShows = window.quirloEditorShown !== false;
    document.addEventListener('visibilitychange', update);
    window.quirloSetShown = (shown) => {
        hostShows = !!shown;
        window.quirloShown = hostShows;
        update();
    };
    window.quirloSetEditorShown = (shown) => {
        editorShows = !!shown;
        window.quirloEditorShown = editorShows;
        update();
    };
    update();
}
