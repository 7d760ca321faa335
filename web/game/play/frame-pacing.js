// The pacing of the frame loop, apart from what a frame does: one callback per display frame, the
// next frame asked for first, nothing done while the picture is gone, and a capped time step.

// After a stall the table runs slower than real time instead of letting the physics jump.
export const FRAME_STEP_CAP_S = 0.05;

// Returns the frame callback. work(dt, frameMs) is one frame's work, frameMs the uncapped time
// since the last frame; paused() tells when to skip it;
// nowMs() is the clock in milliseconds.
export function pacedFrames(work, { paused, requestFrame, nowMs }) {
    let last = null;
    function animate() {
        // First, so that the loop goes on whatever the frame's work does.
        requestFrame(animate);
        // Read even while paused, so that no time piles up for the first step after it.
        const now = nowMs();
        const elapsed = last === null ? 0 : (now - last) / 1000;
        last = now;
        if (paused()) return;
        work(Math.min(elapsed, FRAME_STEP_CAP_S), elapsed * 1000);
    }
    return animate;
}
