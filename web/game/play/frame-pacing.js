// The pacing of the frame loop, apart from what a frame does: one callback per display frame, the
// next frame asked for first, nothing done while the picture is gone, a capped time step, and no
// frames at all while nobody can see the view.

// After a stall the table runs slower than real time instead of letting the physics jump.
export const FRAME_STEP_CAP_S = 0.05;

// Returns the frame callback. work(dt, frameMs) is one frame's work, frameMs the uncapped time
// since the last frame; paused() tells when to skip it; halted() tells when to stop asking for
// frames, until animate.wake() is called; nowMs() is the clock in milliseconds.
export function pacedFrames(work, { paused, halted = () => false, requestFrame, nowMs }) {
    let last = null;
    let stopped = false;
    function animate() {
        // A hidden view draws nothing, and the time it was hidden is no frame's step.
        if (halted()) {
            stopped = true;
            last = null;
            return;
        }
        // First, so that the loop goes on whatever the frame's work does.
        requestFrame(animate);
        // Read even while paused, so that no time piles up for the first step after it.
        const now = nowMs();
        const elapsed = last === null ? 0 : (now - last) / 1000;
        last = now;
        if (paused()) return;
        work(Math.min(elapsed, FRAME_STEP_CAP_S), elapsed * 1000);
    }
    animate.wake = () => {
        if (!stopped) return;
        stopped = false;
        requestFrame(animate);
    };
    return animate;
}
