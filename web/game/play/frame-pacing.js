// The pacing of the frame loop, apart from what a frame does: one callback per display frame, the
// next frame asked for first, nothing done while the picture is gone, a capped time step, no
// frames at all while nobody can see the view, and few frames while nothing moves but the look at
// rest.

// After a stall the table runs slower than real time instead of letting the physics jump.
export const FRAME_STEP_CAP_S = 0.05;

// At rest only the crowd sways and the catcher taps his mouth: slow, small motions drawn at this
// rate. The quickest of them, a guest's hop, goes up and down in 0.8 s or more, so that it still
// gets three frames or more each time and never seems to run backwards; an arm's swing gets six
// or more, the body's turn forty. Each frame of the tent costs a software rasteriser some 60 ms of
// a core after a rest (more than in a row of frames), half of it the rasteriser's own threads
// filling pixels: the cost of an idle editor is this rate times that, and little besides.
export const RESTING_FRAME_MS = 1000 / 4;
// Display frames come at their own interval, give or take: a frame this much early is still due,
// so that a 60 Hz display draws every fifteenth frame and not every sixteenth.
const DISPLAY_SLACK_MS = 8;
// How long after the last frame's work a frame at rest is due.
const RESTING_DUE_MS = RESTING_FRAME_MS - DISPLAY_SLACK_MS;

// Whether a display frame at nowMs does the frame's work, when the last one that did was at
// lastWorkMs (null: none yet) and moving tells whether anything moves faster than the look at rest.
export function frameDue(nowMs, lastWorkMs, moving) {
    if (moving || lastWorkMs === null) return true;
    return nowMs - lastWorkMs >= RESTING_DUE_MS;
}

// Returns the frame callback. work(dt, frameMs) is one frame's work: dt the time step, frameMs
// the time since the display frame before, when that one did the work and asked for this frame at
// once, else null (a frame after a rest says nothing about how long the machine takes to draw).
// paused() tells when to skip it; halted() tells when to stop asking for frames, until
// animate.wake() is called; moving() tells whether anything moves faster than the look at rest;
// nowMs() is the clock in milliseconds; sleep(fn, ms) calls fn after ms and returns what cancels it.
export function pacedFrames(work, { paused, halted = () => false, moving = () => true, requestFrame, sleep, nowMs }) {
    let lastFrame = null;
    let lastWork = null;
    let chained = false;
    let stopped = false;
    let drawNext = false;
    let cancelSleep = null;

    function frameAtOnce() {
        cancelSleep = null;
        requestFrame(animate);
    }

    // At rest no display frame is taken until the next is due: in a software compositor every
    // frame costs a pass, drawn or not.
    function askForNextFrame(now, worked) {
        const restMs = lastWork === null ? 0 : lastWork + RESTING_DUE_MS - now;
        chained = worked;
        if (drawNext || moving() || restMs <= 0 || !sleep) {
            requestFrame(animate);
            return;
        }
        chained = false;
        cancelSleep = sleep(frameAtOnce, restMs);
    }

    function animate() {
        // A hidden view draws nothing, and the time it was hidden is no frame's step.
        if (halted()) {
            stopped = true;
            lastFrame = null;
            lastWork = null;
            chained = false;
            return;
        }
        const now = nowMs();
        const frameMs = chained ? now - lastFrame : null;
        lastFrame = now;
        // Even while paused, so that no time piles up for the first step after it.
        if (paused()) {
            lastWork = now;
            chained = false;
            requestFrame(animate);
            return;
        }
        const due = frameDue(now, lastWork, drawNext || moving());
        const elapsed = lastWork === null ? 0 : (now - lastWork) / 1000;
        if (due) {
            lastWork = now;
            drawNext = false;
        }
        // First, so that the loop goes on whatever the frame's work does.
        askForNextFrame(now, due);
        if (due) work(Math.min(elapsed, FRAME_STEP_CAP_S), frameMs);
    }
    // The next display frame does the work, whatever moves: a resized drawing buffer is empty, and
    // a press may start a throw.
    animate.drawNext = () => {
        drawNext = true;
        if (!cancelSleep) return;
        cancelSleep();
        frameAtOnce();
    };
    animate.wake = () => {
        if (!stopped) return;
        stopped = false;
        requestFrame(animate);
    };
    return animate;
}
