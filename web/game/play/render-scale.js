// The drawing buffer's size and the picture's refinements, fitted to what the machine can draw: when
// frames keep taking longer than the display's interval the first step down gives up the
// anisotropic filtering of the floor and the cloth, the second the multisampling (both cheap on a
// GPU, dear in a software rasteriser, and the smallest losses to the eye), each further step lowers
// the pixel ratio, to no less than half the CSS size. After a calm stretch it tries a step up again,
// and waits twice as long before the next try each time a try had to be taken back soon, so that a
// machine at the edge does not flicker between sizes. Multisampling, once given up, stays off: it
// belongs to the drawing context, and a new context compiles every shader again.

export const RENDER_SCALE_MIN_RATIO = 0.5;
const RENDER_SCALE_STEP = 0.25;
// Frames are judged in windows of this length, so that one hitch changes nothing.
const RENDER_SCALE_WINDOW_MS = 1000;
// The frame rate held: a 60 Hz display's. A frame is late past one and a half of its intervals,
// a window is slow when most of its frames are late.
const TARGET_FRAME_MS = 1000 / 60;
const LATE_FRAME_MS = 1.5 * TARGET_FRAME_MS;
const SLOW_WINDOW_SHARE = 0.5;
export const CALM_WINDOWS_BEFORE_RAISE = 4;
// A frame this long is a pause (a hidden view, a debugger), not a sign of a slow machine.
const PAUSE_FRAME_MS = 5000;
const MAX_CALM_WINDOWS_BEFORE_RAISE = 64;
// Windows judged at the full rate before the scale counts as found.
const SETTLING_WINDOWS = 2;

// Off, the drawing buffer keeps the size it was given (set by tests that compare pictures).
export let adaptiveRenderScale = true;

export function setAdaptiveRenderScale(on) {
    adaptiveRenderScale = on;
}

// A known software rasteriser starts a step down, without either refinement, where it would end
// anyway, rather than spend its first seconds on frames it cannot draw in time.
export function newRenderScale(maxRatio, { software = false } = {}) {
    return {
        ratio: software ? Math.max(RENDER_SCALE_MIN_RATIO, maxRatio - RENDER_SCALE_STEP) : maxRatio,
        sharpTextures: !software,
        multisampling: !software,
        maxRatio,
        windowMs: 0,
        frames: 0,
        lateFrames: 0,
        calmWindows: 0,
        calmWindowsBeforeRaise: CALM_WINDOWS_BEFORE_RAISE,
        windowsSinceRaise: Infinity,
        windowsJudged: 0,
        lastWindowSlow: false,
    };
}

// Whether the scale has found what the machine can draw: it has judged a few windows, and the last
// was not too slow, or there is no step down left. Until then the picture is drawn at the display's
// full rate, even at rest, so that the first throw does not find it still at a size the machine
// cannot hold, and a slow machine does not draw its rest at a size far above it.
export function renderScaleSettled(s) {
    if (s.windowsJudged < SETTLING_WINDOWS) return false;
    return !s.lastWindowSlow || (s.ratio <= RENDER_SCALE_MIN_RATIO && !s.multisampling && !s.sharpTextures);
}

function atFullQuality(s) {
    return s.sharpTextures && s.ratio >= s.maxRatio;
}

function stepDown(s) {
    if (s.sharpTextures) s.sharpTextures = false;
    else if (s.multisampling) s.multisampling = false;
    else s.ratio = Math.max(RENDER_SCALE_MIN_RATIO, s.ratio - RENDER_SCALE_STEP);
}

// The reverse order of stepDown: the full size first, the filtering last.
function stepUp(s) {
    if (s.ratio < s.maxRatio) s.ratio = Math.min(s.maxRatio, s.ratio + RENDER_SCALE_STEP);
    else s.sharpTextures = true;
}

function judgeWindow(s) {
    s.windowsSinceRaise++;
    s.windowsJudged++;
    s.lastWindowSlow = s.lateFrames > s.frames * SLOW_WINDOW_SHARE;
    if (s.lastWindowSlow) {
        // A raise taken back this soon was too much for this machine: try less often.
        if (s.windowsSinceRaise <= CALM_WINDOWS_BEFORE_RAISE)
            s.calmWindowsBeforeRaise = Math.min(MAX_CALM_WINDOWS_BEFORE_RAISE, 2 * s.calmWindowsBeforeRaise);
        s.calmWindows = 0;
        stepDown(s);
    } else if (s.lateFrames > 0 || atFullQuality(s)) {
        s.calmWindows = 0;
    } else if (++s.calmWindows >= s.calmWindowsBeforeRaise) {
        s.calmWindows = 0;
        s.windowsSinceRaise = 0;
        stepUp(s);
    }
    s.windowMs = 0;
    s.frames = 0;
    s.lateFrames = 0;
}

// Takes one frame's duration (from the previous frame's start to this one's) and returns the pixel
// ratio to draw at; s is what newRenderScale() made, updated in place (s.sharpTextures and
// s.multisampling among it).
export function stepRenderScale(s, frameMs) {
    if (frameMs > PAUSE_FRAME_MS) return s.ratio;
    s.frames++;
    if (frameMs > LATE_FRAME_MS) s.lateFrames++;
    s.windowMs += frameMs;
    if (s.windowMs >= RENDER_SCALE_WINDOW_MS) judgeWindow(s);
    return s.ratio;
}
