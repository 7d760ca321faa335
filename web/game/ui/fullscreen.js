// Fullscreen (real and pseudo), the touch hint and the start on phones.

import { frameEl, fsBtn, viewport } from './elements.js';

// The layout settles a moment after a fullscreen change; only then is the viewport's new size measurable.
const FULLSCREEN_RESIZE_DELAY_MS = 50;
const MOBILE_UA = /Android|iPhone|iPad|iPod|Mobile/i;
const MOBILE_MAX_SHORT_SIDE = 900;

function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
}

export function isFullscreen() {
    return !!fullscreenElement() || frameEl.classList.contains('pseudo-fullscreen');
}

function updateFsBtn() {
    const on = isFullscreen();
    fsBtn.textContent = on ? '\u2922' : '\u26F6';
    fsBtn.title = on ? 'Vollbild verlassen' : 'Vollbild';
}

// The 3D view's fitting, handed in once the view exists (it may never come).
let resizeView = null;

export function refitViewWith(resize) {
    resizeView = resize;
}

function resizeAfterLayout() {
    setTimeout(() => {
        // Until the renderer has put its canvas in place there is nothing to fit.
        if (resizeView && viewport.querySelector('canvas')) resizeView();
    }, FULLSCREEN_RESIZE_DELAY_MS);
}

export function enterPseudoFullscreen() {
    frameEl.classList.add('pseudo-fullscreen');
    updateFsBtn();
    resizeAfterLayout();
}

export function exitPseudoFullscreen() {
    frameEl.classList.remove('pseudo-fullscreen');
    updateFsBtn();
    resizeAfterLayout();
}

function fullscreenRequest(el) {
    return el.requestFullscreen || el.webkitRequestFullscreen || null;
}

// Resolves to whether real fullscreen was granted; a refusal (thrown or rejected) never escapes.
function requestRealFullscreen(el) {
    const request = fullscreenRequest(el);
    if (!request) return Promise.resolve(false);
    try {
        return Promise.resolve(request.call(el)).then(
            () => true,
            () => false
        );
    } catch (e) {
        return Promise.resolve(false);
    }
}

function toggleFullscreen() {
    if (fullscreenElement()) {
        const exit = document.exitFullscreen || document.webkitExitFullscreen;
        if (exit) Promise.resolve(exit.call(document)).catch(() => {});
        return;
    }
    if (frameEl.classList.contains('pseudo-fullscreen')) {
        exitPseudoFullscreen();
        return;
    }
    if (!fullscreenRequest(frameEl)) {
        enterPseudoFullscreen();
        return;
    }
    requestRealFullscreen(frameEl).then((granted) => {
        if (!granted) enterPseudoFullscreen();
    });
}

function onFullscreenChange() {
    updateFsBtn();
    resizeAfterLayout();
}


function isMobileDevice() {
    if (MOBILE_UA.test(navigator.userAgent)) return true;
    return navigator.maxTouchPoints > 1 && Math.min(window.innerWidth, window.innerHeight) < MOBILE_MAX_SHORT_SIDE;
}

function isInstalledWebApp() {
    return window.matchMedia('(display-mode: standalone), (display-mode: fullscreen)').matches || navigator.standalone === true;
}

// Browsers grant real fullscreen only during a gesture: fill the window now, go truly fullscreen on the first touch.
function startOnPhone() {
    enterPseudoFullscreen();
    const tryRealFullscreen = () => {
        requestRealFullscreen(frameEl).then((granted) => {
            const orientation = screen.orientation;
            if (granted && orientation && typeof orientation.lock === 'function') {
                try {
                    Promise.resolve(orientation.lock('landscape')).catch(() => {});
                } catch (e) {
                    // A refused lock leaves the orientation free.
                }
            }
        });
    };
    window.addEventListener('touchend', tryRealFullscreen, { once: true, passive: true });
    window.addEventListener('pointerup', tryRealFullscreen, { once: true, passive: true });
}

// Inside the plug-in the host's window is the frame: the page never asks for the screen there.
function insidePlugin() {
    return !!window.__JUCE__;
}

export function setupFullscreen() {
    fsBtn.addEventListener('click', toggleFullscreen);
    document.addEventListener('fullscreenchange', onFullscreenChange);
    document.addEventListener('webkitfullscreenchange', onFullscreenChange);
    window.addEventListener('keydown', (e) => {
        if (e.key === 'Escape' && frameEl.classList.contains('pseudo-fullscreen')) exitPseudoFullscreen();
    });
    if (window.matchMedia('(pointer: coarse)').matches) {
        document.querySelector('.instructions').innerHTML =
            'Swipe <b>zügig nach rechts</b> über den Tisch, um das Bierglas zu werfen. Timing entscheidet!';
    }
    if (!insidePlugin() && (isMobileDevice() || isInstalledWebApp())) startOnPhone();
}
