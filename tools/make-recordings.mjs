#!/usr/bin/env node
// Synthesises the four recordings (a looping brass-band tune and three effects) and encodes them
// with lame into resources/. Deterministic: the same script always writes the same sounds.
//
//   node tools/make-recordings.mjs [--keep-wav DIR]
//
// The music must loop without a hiccup although MP3 adds an encoder delay and pads the last frame.
// So the loop length is a whole number of MP3 frames, the tune's grid is shifted a little so that
// the loop point falls in a rest, and the encoder input starts where the delay ends.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUT_DIR = join(ROOT, 'resources');

const MUSIC_RATE = 48000;
const FX_RATE = 44100;
const MP3_FRAME = 1152;
const MP3_DELAY = 576 + 529; // lame's encoder delay plus the decoder's synthesis delay
const PEAK = Math.pow(10, -1.5 / 20);

// ---------------------------------------------------------------------------------------------
// Small helpers

function makeRandom(seed)
{
    let a = seed >>> 0;
    return () =>
    {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

const midiToHz = (m) => 440 * Math.pow(2, (m - 69) / 12);

function stereo(length) { return [new Float32Array(length), new Float32Array(length)]; }

function normalise(buffers, peak)
{
    let max = 0;
    for (const ch of buffers)
        for (const v of ch)
            max = Math.max(max, Math.abs(v));
    const g = max > 0 ? peak / max : 1;
    for (const ch of buffers)
        for (let i = 0; i < ch.length; ++i)
            ch[i] *= g;
}

// Two-pole resonant band-pass (RBJ), run in place.
function bandPass(x, rate, freq, q)
{
    const w = 2 * Math.PI * freq / rate, alpha = Math.sin(w) / (2 * q), a0 = 1 + alpha;
    const b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * Math.cos(w) / a0, a2 = (1 - alpha) / a0;
    let x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (let i = 0; i < x.length; ++i)
    {
        const y = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x[i]; y2 = y1; y1 = y;
        x[i] = y;
    }
    return x;
}

function onePoleLow(x, rate, freq)
{
    const k = 1 - Math.exp(-2 * Math.PI * freq / rate);
    let y = 0;
    for (let i = 0; i < x.length; ++i)
        x[i] = y += k * (x[i] - y);
    return x;
}

function writeWav(path, buffers, rate, random)
{
    const n = buffers[0].length;
    const data = Buffer.alloc(44 + n * 4);
    data.write('RIFF', 0); data.writeUInt32LE(36 + n * 4, 4); data.write('WAVEfmt ', 8);
    data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(2, 22);
    data.writeUInt32LE(rate, 24); data.writeUInt32LE(rate * 4, 28); data.writeUInt16LE(4, 32);
    data.writeUInt16LE(16, 34); data.write('data', 36); data.writeUInt32LE(n * 4, 40);
    for (let i = 0; i < n; ++i)
        for (let c = 0; c < 2; ++c)
        {
            const dither = (random() - random()) / 32768; // triangular, one LSB
            const v = Math.max(-1, Math.min(1, buffers[c][i] + dither));
            data.writeInt16LE(Math.round(v * 32767), 44 + (i * 2 + c) * 2);
        }
    writeFileSync(path, data);
}

// ---------------------------------------------------------------------------------------------
// The brass band

// One brass note by additive synthesis; the brightness follows the loudness, which is what makes
// synthetic brass sound blown rather than organ-like. Written into the loop cyclically.
function addBrassNote(out, rate, start, note)
{
    const { midi, seconds, gain, pan, bright, vibrato = 0, attack = 0.03, release = 0.07, detune = 0 } = note;
    const f0 = midiToHz(midi) * Math.pow(2, detune / 1200);
    const sustainEnd = seconds * rate;
    const total = Math.ceil((seconds + release * 4) * rate);
    const maxHarm = Math.max(1, Math.min(40, Math.floor(11000 / f0)));
    const weights = new Float64Array(maxHarm + 1);
    const left = gain * Math.cos(pan * Math.PI / 4 + Math.PI / 4);
    const right = gain * Math.sin(pan * Math.PI / 4 + Math.PI / 4);
    const length = out[0].length;
    let phase = 0;
    for (let i = 0; i < total; ++i)
    {
        const t = i / rate;
        let env = i < attack * rate ? i / (attack * rate) : 0.82 + 0.18 * Math.exp(-(t - attack) / 0.12);
        if (i > sustainEnd)
            env *= Math.exp(-(i - sustainEnd) / (release * rate));
        if (env < 1e-4 && i > sustainEnd)
            break;
        if ((i & 31) === 0)
        {
            // brighter at the attack ("blat") and with loudness
            const b = bright * (0.35 + 0.65 * env) * (1 + 0.6 * Math.exp(-t / 0.04));
            for (let h = 1; h <= maxHarm; ++h)
                weights[h] = Math.exp(-(h - 1) / b) / Math.sqrt(h);
        }
        const vib = vibrato * Math.min(1, Math.max(0, (t - 0.15) / 0.25)) * Math.sin(2 * Math.PI * 5.3 * t);
        phase += 2 * Math.PI * f0 * (1 + vib * 0.006) / rate;
        const c2 = 2 * Math.cos(phase);
        let s0 = 0, s1 = Math.sin(phase), sum = 0;
        for (let h = 1; h <= maxHarm; ++h)
        {
            sum += weights[h] * s1;
            const s2 = c2 * s1 - s0;
            s0 = s1; s1 = s2;
        }
        const v = sum * env * 0.3;
        const idx = (start + i) % length;
        out[0][idx] += v * left;
        out[1][idx] += v * right;
    }
}

function addDrum(out, rate, start, kind, gain, random)
{
    const length = out[0].length;
    const n = Math.floor((kind === 'crash' ? 1.6 : kind === 'bass' ? 0.35 : 0.18) * rate);
    const noise = new Float32Array(n);
    for (let i = 0; i < n; ++i)
        noise[i] = random() * 2 - 1;
    if (kind === 'snare')
        bandPass(noise, rate, 3200, 0.7);
    if (kind === 'crash')
        bandPass(noise, rate, 7000, 0.5);
    let phase = 0;
    for (let i = 0; i < n; ++i)
    {
        const t = i / rate;
        let v = 0;
        if (kind === 'bass')
        {
            phase += 2 * Math.PI * (48 + 70 * Math.exp(-t / 0.03)) / rate;
            v = Math.sin(phase) * Math.exp(-t / 0.12) + noise[i] * 0.05 * Math.exp(-t / 0.004);
        }
        else if (kind === 'snare')
        {
            phase += 2 * Math.PI * 185 / rate;
            v = noise[i] * Math.exp(-t / 0.05) * 0.9 + Math.sin(phase) * Math.exp(-t / 0.03) * 0.4;
        }
        else
            v = noise[i] * Math.exp(-t / 0.45) * Math.min(1, t / 0.002);
        const idx = (start + i) % length;
        const spread = kind === 'crash' ? 0.7 : 1;
        out[0][idx] += v * gain;
        out[1][idx] += v * gain * spread;
    }
}

// Freeverb-style room, run twice round the loop so its tail wraps into the loop's start.
function addCyclicRoom(out, rate, wet)
{
    const length = out[0].length;
    const combs = [1116, 1188, 1277, 1356, 1422, 1491].map((d) => Math.round(d * rate / 44100));
    const allpasses = [556, 441, 341].map((d) => Math.round(d * rate / 44100));
    const result = stereo(length);
    for (let c = 0; c < 2; ++c)
    {
        const spread = c * 23;
        const lines = combs.map((d) => ({ buf: new Float32Array(d + spread), i: 0, lp: 0 }));
        const aps = allpasses.map((d) => ({ buf: new Float32Array(d + spread), i: 0 }));
        for (let pass = 0; pass < 2; ++pass)
            for (let n = 0; n < length; ++n)
            {
                const input = (out[0][n] + out[1][n]) * 0.015;
                let acc = 0;
                for (const l of lines)
                {
                    const y = l.buf[l.i];
                    l.lp = y * 0.6 + l.lp * 0.4;
                    l.buf[l.i] = input + l.lp * 0.8;
                    l.i = (l.i + 1) % l.buf.length;
                    acc += y;
                }
                for (const a of aps)
                {
                    const y = a.buf[a.i];
                    a.buf[a.i] = acc + y * 0.5;
                    a.i = (a.i + 1) % a.buf.length;
                    acc = y - acc;
                }
                if (pass === 1)
                    result[c][n] = acc;
            }
    }
    for (let c = 0; c < 2; ++c)
        for (let n = 0; n < length; ++n)
            out[c][n] += result[c][n] * wet;
}

// Scale steps of B flat major as MIDI numbers, for the second trumpet's thirds.
const B_FLAT = [58, 60, 62, 63, 65, 67, 69];
function thirdBelow(midi)
{
    for (let m = midi - 3; m > midi - 5; --m)
        if (B_FLAT.includes(((m - 58) % 12 + 12) % 12 + 58))
            return m;
    return midi - 3;
}

// Chords by name: [tuba root, tuba fifth, three voices of the off-beat chord].
const CHORDS = {
    Bb: [34, 41, [62, 65, 70]], F7: [41, 36, [63, 65, 69]], Eb: [39, 34, [63, 67, 70]],
    Eb7: [39, 34, [61, 67, 70]], Ab: [32, 39, [63, 68, 72]], F: [41, 36, [60, 65, 69]],
};

// Bars of 2/4; melody notes as [midi or null for a rest, length in eighths].
const SECTION_A = {
    chords: ['Bb', 'Bb', 'F7', 'F7', 'F7', 'F7', 'Bb', 'Bb', 'Bb', 'Bb', 'Eb', 'Eb', 'Bb', 'F7', 'F7', 'Bb'],
    melody: [[65, 1], [70, 1], [74, 1], [70, 1], [77, 2], [74, 1], [70, 1], [72, 1], [75, 1], [74, 1], [72, 1],
             [69, 2], [65, 2], [72, 1], [75, 1], [79, 1], [75, 1], [77, 2], [75, 1], [72, 1], [74, 1], [77, 1],
             [74, 1], [70, 1], [70, 2], [null, 2], [65, 1], [70, 1], [74, 1], [77, 1], [79, 2], [77, 2],
             [75, 1], [79, 1], [75, 1], [72, 1], [70, 2], [67, 2], [65, 1], [70, 1], [74, 1], [77, 1],
             [75, 2], [72, 2], [69, 1], [72, 1], [77, 1], [75, 1], [74, 2], [70, 1], [null, 1]],
};
const SECTION_B = {
    chords: ['Eb', 'Eb', 'Bb', 'Bb', 'Bb', 'Bb', 'Eb', 'Eb', 'Eb', 'Eb7', 'Ab', 'Ab', 'Eb', 'Bb', 'Eb', 'F7'],
    melody: [[70, 2], [75, 2], [79, 4], [77, 1], [79, 1], [77, 1], [74, 1], [70, 4], [68, 2], [74, 2],
             [77, 2], [74, 2], [75, 1], [79, 1], [82, 1], [79, 1], [75, 4], [70, 2], [75, 2], [79, 2],
             [73, 2], [72, 1], [75, 1], [80, 1], [75, 1], [72, 4], [70, 1], [75, 1], [79, 1], [75, 1],
             [77, 2], [74, 2], [75, 2], [75, 1], [null, 1], [77, 1], [75, 1], [72, 1], [69, 1]],
};

function renderMusic()
{
    const beat = 20 * MP3_FRAME;            // 23,040 samples: 125 beats a minute at 48 kHz
    const bars = [...Array(3)].flatMap((_, s) => (s === 1 ? SECTION_B : SECTION_A).chords);
    const length = bars.length * 2 * beat;  // 48 bars: 1,920 MP3 frames, 46.08 s
    const grid = 1536;                      // the tune starts just after the loop point
    const out = stereo(length);
    const random = makeRandom(7);
    const at = (beats) => grid + Math.round(beats * beat) + Math.floor(random() * 120);
    const beatS = beat / MUSIC_RATE;

    bars.forEach((name, bar) =>
    {
        const [root, fifth, chord] = CHORDS[name];
        const last = bar === bars.length - 1;
        const bass = [root, fifth];
        for (let b = 0; b < 2; ++b)
        {
            const t = bar * 2 + b;
            addBrassNote(out, MUSIC_RATE, at(t), { midi: bass[b], seconds: beatS * 0.55, gain: 1.15, pan: 0, bright: 3.5 });
            addDrum(out, MUSIC_RATE, at(t), 'bass', 0.22, random);
            if (last && b === 1)
                break;
            chord.forEach((m, v) => addBrassNote(out, MUSIC_RATE, at(t + 0.5),
                { midi: m, seconds: beatS * 0.28, gain: 0.32, pan: -0.5 + v * 0.5, bright: 4.5, attack: 0.015, detune: (v - 1) * 4 }));
            addDrum(out, MUSIC_RATE, at(t + 0.5), 'snare', 0.05, random);
        }
        if (last)
            chord.forEach((m, v) => addBrassNote(out, MUSIC_RATE, at(bar * 2 + 1),
                { midi: m, seconds: beatS * 0.3, gain: 0.4, pan: -0.5 + v * 0.5, bright: 5, attack: 0.015 }));
        if (bar % 16 === 0)
            addDrum(out, MUSIC_RATE, at(bar * 2), 'crash', 0.09, random);
    });

    [SECTION_A, SECTION_B, SECTION_A].forEach((section, s) =>
    {
        let eighth = s * 64;
        for (const [midi, len] of section.melody)
        {
            if (midi !== null)
            {
                const seconds = beatS * len * 0.5 * (len === 1 ? 0.78 : 0.9);
                const loud = (eighth % 4 === 0 ? 1 : 0.85) * 0.55;
                addBrassNote(out, MUSIC_RATE, at(eighth / 2),
                    { midi, seconds, gain: loud, pan: -0.15, bright: 7, vibrato: len > 1 ? 1 : 0, detune: -3 });
                addBrassNote(out, MUSIC_RATE, at(eighth / 2),
                    { midi, seconds, gain: loud * 0.6, pan: 0.2, bright: 7, vibrato: len > 1 ? 1 : 0, detune: 4 });
                if (s > 0)
                    addBrassNote(out, MUSIC_RATE, at(eighth / 2),
                        { midi: thirdBelow(midi), seconds, gain: loud * 0.5, pan: 0.35, bright: 5, vibrato: len > 1 ? 0.7 : 0 });
                if (s === 1)
                    addBrassNote(out, MUSIC_RATE, at(eighth / 2),
                        { midi: midi - 12, seconds, gain: loud * 0.45, pan: -0.35, bright: 3.5 });
            }
            eighth += len;
        }
    });

    addCyclicRoom(out, MUSIC_RATE, 1);

    // The loop point lies in the rest after the final chord. Silence the last tail of the room
    // there, so that the decoder's warm-up at the start of the file joins the end without a step.
    for (const ch of out)
        for (let i = 0; i < 4800; ++i)
        {
            const fromEnd = 4800 - i;
            const g = fromEnd <= 1400 ? 0 : 0.5 - 0.5 * Math.cos(Math.PI * (fromEnd - 1400) / 3400);
            ch[length - 4800 + i] *= g;
            if (i < grid)
                ch[i] *= i < 1200 ? 0 : (i - 1200) / (grid - 1200);
        }
    normalise(out, PEAK);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The effects

// A swallow: a throat gulp (a low resonance sliding up) between two small liquid bubbles.
function renderGulp()
{
    const rate = FX_RATE, length = Math.round(0.5 * rate), out = stereo(length), random = makeRandom(11);
    const event = (start, f0, f1, dur, gain, noisy) =>
    {
        let phase = 0;
        const n = Math.round(dur * rate * 3);
        const noise = Float32Array.from({ length: n }, () => random() * 2 - 1);
        bandPass(noise, rate, (f0 + f1), 3);
        for (let i = 0; i < n && start + i < length; ++i)
        {
            const t = i / rate;
            const f = f0 + (f1 - f0) * (1 - Math.exp(-t / (dur * 0.5)));
            phase += 2 * Math.PI * f / rate;
            const env = Math.min(1, t / 0.004) * Math.exp(-t / dur);
            const v = (Math.sin(phase) + 0.35 * Math.sin(2 * phase) + noisy * noise[i]) * env * gain;
            out[0][start + i] += v;
            out[1][start + i] += v * 0.92;
        }
    };
    event(Math.round(0.03 * rate), 380, 720, 0.025, 0.35, 0.2);
    event(Math.round(0.12 * rate), 95, 240, 0.07, 1.0, 0.6);
    event(Math.round(0.145 * rate), 160, 330, 0.05, 0.5, 0.3);
    event(Math.round(0.31 * rate), 450, 900, 0.02, 0.25, 0.2);
    event(Math.round(0.37 * rate), 300, 560, 0.025, 0.18, 0.2);
    for (const ch of out)
        onePoleLow(ch, rate, 2500);
    normalise(out, Math.pow(10, -3 / 20));
    return out;
}

// Applause: some thirty people clapping at their own pace, swelling in and dying away.
function renderApplause()
{
    const rate = FX_RATE, length = Math.round(4.0 * rate), out = stereo(length), random = makeRandom(23);
    for (let p = 0; p < 32; ++p)
    {
        const pan = random() * 2 - 1, centre = 900 + random() * 1800, q = 1.2 + random() * 2;
        const period = 0.19 + random() * 0.1, stopAt = 2.6 + random() * 1.2;
        const clapLen = Math.round(0.04 * rate);
        for (let t = random() * 0.25; t < stopAt; t += period * (0.9 + random() * 0.2))
        {
            const clap = Float32Array.from({ length: clapLen }, () => random() * 2 - 1);
            bandPass(clap, rate, centre * (0.9 + random() * 0.2), q);
            const loud = (0.5 + random() * 0.5) * Math.min(1, t / 0.35) * Math.min(1, (stopAt - t) / 0.9 + 0.15);
            const start = Math.round(t * rate);
            for (let i = 0; i < clapLen && start + i < length; ++i)
            {
                const v = clap[i] * Math.exp(-i / (0.008 * rate)) * loud;
                out[0][start + i] += v * (1 - pan) * 0.5;
                out[1][start + i] += v * (1 + pan) * 0.5;
            }
        }
    }
    // a whistle from the crowd
    let phase = 0;
    for (let i = Math.round(0.6 * rate); i < Math.round(1.5 * rate); ++i)
    {
        const t = i / rate - 0.6;
        phase += 2 * Math.PI * (2300 + 500 * Math.sin(Math.PI * t / 0.9)) / rate;
        const env = Math.sin(Math.PI * t / 0.9) * 0.05;
        out[0][i] += Math.sin(phase) * env * 0.6;
        out[1][i] += Math.sin(phase) * env;
    }
    for (const ch of out)
        for (let i = length - Math.round(0.3 * rate); i < length; ++i)
            ch[i] *= (length - i) / (0.3 * rate);
    normalise(out, Math.pow(10, -3 / 20));
    return out;
}

// Breaking glass: a knock, then a shower of shards ringing at high, inharmonic pitches.
function renderGlass()
{
    const rate = FX_RATE, length = Math.round(0.7 * rate), out = stereo(length), random = makeRandom(31);
    const knock = Float32Array.from({ length: Math.round(0.08 * rate) }, () => random() * 2 - 1);
    const crash = Float32Array.from(knock);
    bandPass(knock, rate, 1500, 0.6);
    bandPass(crash, rate, 6000, 0.4);
    for (let i = 0; i < knock.length; ++i)
    {
        const v = knock[i] * Math.exp(-i / (0.006 * rate)) * 1.2 + crash[i] * Math.exp(-i / (0.02 * rate)) * 1.6
                + Math.sin(2 * Math.PI * 140 * i / rate) * Math.exp(-i / (0.015 * rate)) * 0.5;
        out[0][i] += v;
        out[1][i] += v;
    }
    for (let s = 0; s < 110; ++s)
    {
        const start = Math.round(Math.pow(random(), 2.6) * 0.5 * rate);
        const pan = random() * 2 - 1, decay = 0.008 + Math.pow(random(), 2) * 0.08, loud = 0.15 + random() * 0.3;
        const partials = [0, 1, 2].map(() => ({ f: 2000 + random() * 9500, a: random() }));
        const crunch = Float32Array.from({ length: Math.round(0.02 * rate) }, () => random() * 2 - 1);
        bandPass(crunch, rate, 3500 + random() * 6000, 0.8);
        const fade = Math.max(0, 1 - start / (0.55 * rate));
        for (let i = 0; start + i < length && i < decay * rate * 6; ++i)
        {
            const t = i / rate;
            let v = 0;
            for (const p of partials)
                v += Math.sin(2 * Math.PI * p.f * t) * p.a;
            v = v * Math.exp(-t / decay) * loud * 0.4 + (i < crunch.length ? crunch[i] * Math.exp(-i / (0.004 * rate)) * loud * 1.3 : 0);
            v *= 0.25 + 0.75 * fade;
            out[0][start + i] += v * (1 - pan) * 0.6;
            out[1][start + i] += v * (1 + pan) * 0.6;
        }
    }
    for (const ch of out)
        for (let i = length - Math.round(0.1 * rate); i < length; ++i)
            ch[i] *= (length - i) / (0.1 * rate);
    normalise(out, Math.pow(10, -2 / 20));
    return out;
}

// ---------------------------------------------------------------------------------------------

// Frames in the stream after the Info tag frame, from the tag itself.
function mp3FrameCount(path)
{
    const bytes = readFileSync(path).subarray(0, 200);
    const tag = Math.max(bytes.indexOf('Info'), bytes.indexOf('Xing'));
    if (tag < 0)
        throw new Error(`${path}: no Info tag`);
    return bytes.readUInt32BE(tag + 8);
}

function encode(name, buffers, rate, kbps, workDir, keepDir)
{
    const wav = join(keepDir ?? workDir, `${name}.wav`);
    writeWav(wav, buffers, rate, makeRandom(99));
    const mp3 = join(OUT_DIR, `${name}.mp3`);
    execFileSync('lame', ['--quiet', '--cbr', '-b', String(kbps), '-q', '2', '--resample', String(rate / 1000), wav, mp3]);
    return mp3;
}

function main()
{
    const keepIndex = process.argv.indexOf('--keep-wav');
    const keepDir = keepIndex > 0 ? process.argv[keepIndex + 1] : null;
    if (keepDir)
        mkdirSync(keepDir, { recursive: true });
    mkdirSync(OUT_DIR, { recursive: true });
    const workDir = mkdtempSync(join(tmpdir(), 'quirlo-rec-'));
    try
    {
        const music = renderMusic();
        const loopLength = music[0].length;
        // The decoded file starts MP3_DELAY samples late; feed the encoder the loop from there, and
        // stop early enough (inside the silent end) that lame needs no extra frame for its padding.
        const input = music.map((ch) => ch.slice(MP3_DELAY, loopLength - 650));
        const mp3 = encode('musik', input, MUSIC_RATE, 128, workDir, keepDir);
        if (keepDir)
            writeWav(join(keepDir, 'musik-loop.wav'), music, MUSIC_RATE, makeRandom(5));
        const frames = mp3FrameCount(mp3);
        if (frames * MP3_FRAME !== loopLength)
            throw new Error(`musik.mp3 decodes to ${frames} frames, the loop needs ${loopLength / MP3_FRAME}`);

        encode('gulp', renderGulp(), FX_RATE, 160, workDir, keepDir);
        encode('applaus', renderApplause(), FX_RATE, 160, workDir, keepDir);
        encode('glasbruch', renderGlass(), FX_RATE, 160, workDir, keepDir);
    }
    finally
    {
        rmSync(workDir, { recursive: true, force: true });
    }
}

main();
