// The pacing of the frame loop, apart from what a frame does: one callback per display frame, the
// next frame asked for first, nothing done while the picture is gone, a capped time step, no
// frames at all while nobody can see the view, and few frames while nothing moves but the look at
// rest.

// After a stall the table runs slower than real time instead of letting the physics jump.
export const FRAME_STEP_CAP_S = 0.05;

// At rest only the crowd sways and the catcher taps his mouth: slow, small motions that look the
// same at this rate, for a fraction of the work of drawing every display frame in a software
// rasteriser.
export const RESTING_FRAME_MS = 1000 / 15;
// Display frames come at their own interval, give or take: a frame this much early is still due,
// so that a 60 Hz display draws every fourth frame and not every fifth.
const DISPLAY_SLACK_MS = 8;

// Whether a display frame at nowMs does the frame's work, when the last one that did was at
// lastWorkMs (null: none yet) and moving tells whether anything moves faster than the look at rest.
export function frameDue(nowMs, lastWorkMs, moving) {
    if (moving || lastWorkMs === null) return true;
    return nowMs - lastWorkMs >= RESTING_FRAME_MS - DISPLAY_SLACK_MS;
}

// Returns the frame callback. work(dt, frameMs) is one frame's work: dt the time step, frameMs
// the time since the display frame before, when that one did the work too, else null (a frame
// after a rest says nothing about how long the machine takes to draw). paused() tells when to skip
// it; halted() tells when to stop asking for frames, until animate.wake() is called; moving()
// tells whether anything moves faster than the look at rest; nowMs() is the clock in milliseconds.
export function pacedFrames(work, { paused, halted = () => false, moving = () => true, requestFrame, nowMs }) {
    let lastFrame = null;
    let lastWork = null;
    let workedLast = false;
    let stopped = false;
    let drawNext = false;
    function animate() {
        // A hidden view draws nothing, and the time it was hidden is no frame's step.
        if (halted()) {
            stopped = true;
            lastFrame = null;
            lastWork = null;
            workedLast = false;
            return;
        }
        // First, so that the loop goes on whatever the frame's work does.
        requestFrame(animate);
        const now = nowMs();
        const frameMs = workedLast ? now - lastFrame : null;
        lastFrame = now;
        workedLast = false;
        // Even while paused, so that no time piles up for the first step after it.
        if (paused()) {
            lastWork = now;
            return;
        }
        if (!frameDue(now, lastWork, drawNext || moving())) return;
        drawNext = false;
        const elapsed = lastWork === null ? 0 : (now - lastWork) / 1000;
        lastWork = now;
        workedLast = true;
        work(Math.min(elapsed, FRAME_STEP_CAP_S), frameMs);
    }
    // The next display frame does the work, whatever moves: a resized drawing buffer is empty.
    animate.drawNext = () => {
        drawNext = true;
    };
    animate.wake = () => {
        if (!stopped) return;
        stopped = false;
        requestFrame(animate);
    };
    return animate;
}
