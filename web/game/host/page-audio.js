// Page audio: the page plays nothing itself; it tells the host when the music runs and which effect to play,
// so that all sound comes out of the plug-in's output.

import { onViewShownAgain } from '../play/view-shown.js';
import { host } from './host.js';

const bgMusic = document.getElementById('bgMusic');
const muteBtn = document.getElementById('muteBtn');

const SFX_VOLUME = { applaus: 0.95, glasbruch: 0.95, gulp: 0.6 };
const MUSIC_START_EVENTS = ['pointerdown', 'pointerup', 'mousedown', 'touchend', 'click', 'keydown'];

export let musicMuted = false;
let musicStarted = false;

function sendMusic(on) {
    if (host && host.music) host.music(on, bgMusic.volume);
}

function showMuteState() {
    muteBtn.textContent = musicMuted ? '\u{1F507}' : '\u{1F50A}';
    muteBtn.title = musicMuted ? 'Ton einschalten' : 'Ton stumm schalten';
}

// Browsers let sound start only after a gesture, and the host follows the same rule for the player's sake.
function startMusicOnce() {
    if (musicStarted || musicMuted) return;
    musicStarted = true;
    sendMusic(true);
}

function toggleMute() {
    musicMuted = !musicMuted;
    showMuteState();
    musicStarted = true;
    sendMusic(!musicMuted);
}

// For a restored game: a saved state may mute, never unmute, and sends nothing.
export function restoreMuted(muted) {
    if (muted !== true || musicMuted) return;
    musicMuted = true;
    showMuteState();
}

// A closed editor switches the music off while its page is kept, hidden, for a quick reopen: shown
// again, the page says once more what it wants.
function retellMusic() {
    if (musicStarted) sendMusic(!musicMuted);
}

export function playSfx(key) {
    if (musicMuted || !Object.prototype.hasOwnProperty.call(SFX_VOLUME, key)) return;
    if (host && host.sfx) host.sfx(key, SFX_VOLUME[key]);
}

export function setupPageAudio() {
    // The audio element never plays; its volume is the music volume sent with every music request.
    bgMusic.volume = 0.9;
    for (const type of MUSIC_START_EVENTS) window.addEventListener(type, startMusicOnce, { passive: true });
    muteBtn.addEventListener('click', toggleMute);
    onViewShownAgain(retellMusic);
}
