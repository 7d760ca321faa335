// Setup: element handles, fullscreen (real and pseudo), the touch hint and the start on phones.

// Tests define this object before any script runs; the page as shipped exposes nothing.
const TEST_HOOK = window.__QUIRLO_TEST__ || null;
// Read once: music, effects and the registration of the game all go through it.
const host = window.quirloHost;

const viewport = document.getElementById('viewport');
const creditsEl = document.getElementById('credits');
const throwCountEl = document.getElementById('throwCount');
const resultBanner = document.getElementById('resultBanner');
const resultCredits = document.getElementById('resultCredits');
const prostBanner = document.getElementById('prostBanner');
const swingMeter = document.getElementById('swingMeter');
const swingFill = document.getElementById('swingFill');
const sweetspot = document.getElementById('sweetspot');
const fsBtn = document.getElementById('fsBtn');
const frameEl = document.querySelector('.frame');

// The layout settles a moment after a fullscreen change; only then is the viewport's new size measurable.
const FULLSCREEN_RESIZE_DELAY_MS = 50;
const MOBILE_UA = /Android|iPhone|iPad|iPod|Mobile/i;
const MOBILE_MAX_SHORT_SIDE = 900;

function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
}

function isFullscreen() {
    return !!fullscreenElement() || frameEl.classList.contains('pseudo-fullscreen');
}

function updateFsBtn() {
    const on = isFullscreen();
    fsBtn.textContent = on ? '\u2922' : '\u26F6';
    fsBtn.title = on ? 'Vollbild verlassen' : 'Vollbild';
}

function resizeAfterLayout() {
    setTimeout(() => {
        // Until the renderer has put its canvas in place there is nothing to fit (or the 3D view never came).
        if (viewport.querySelector('canvas')) resize();
    }, FULLSCREEN_RESIZE_DELAY_MS);
}

function enterPseudoFullscreen() {
    frameEl.classList.add('pseudo-fullscreen');
    updateFsBtn();
    resizeAfterLayout();
}

function exitPseudoFullscreen() {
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

if (isMobileDevice() || isInstalledWebApp()) startOnPhone();

if (TEST_HOOK) Object.assign(TEST_HOOK, { isFullscreen, enterPseudoFullscreen, exitPseudoFullscreen });
