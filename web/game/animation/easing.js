// Eases a fraction f in [0, 1]: slow out, slow in. Every keyframe and phase of the page uses it.
export function smoothstep(f) {
    return f * f * (3 - 2 * f);
}
