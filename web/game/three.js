// The 3D library is not bundled: the page loads three.min.js (r128) beside itself, which defines the
// global THREE. Every module takes it from here, so that each file still says what it uses.

export const THREE = globalThis.THREE;

// False when three.min.js did not load (blocked, or missing beside the page).
export function libraryLoaded() {
    return THREE !== undefined;
}
