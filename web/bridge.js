// Host bridge: the page's only way to the plug-in. It turns the game's sound requests into events for the
// native side, restores the saved game handed over as initialisation data, and keeps the plug-in's copy of
// the game state current by sending it whenever it changed (checked once a second and when the page goes).
// Without a host (the page opened on its own) every event is dropped and the game simply plays.
(function () {
    'use strict';

    const SAVE_INTERVAL_MS = 1000;

    let api = null;
    let lastJson = '';

    // Looked up on every send: the interop object is the host's, not ours to cache.
    function emit(id, payload) {
        const juce = window.__JUCE__;
        const backend = juce && juce.backend;
        if (!backend || typeof backend.emitEvent !== 'function') return;
        backend.emitEvent(id, payload);
    }

    function toVolume(v) {
        const n = Number(v);
        return Number.isNaN(n) ? 0 : n;
    }

    function savedStateText() {
        const juce = window.__JUCE__;
        const data = juce && juce.initialisationData;
        const values = data && data.savedState;
        return (values && values[0]) || '';
    }

    function restore() {
        const text = savedStateText();
        if (!text) return;
        try {
            api.setState(JSON.parse(text));
        } catch (e) {
            // An unreadable saved game leaves the game fresh.
        }
    }

    function save() {
        if (!api) return;
        let json;
        try {
            json = JSON.stringify(api.getState());
        } catch (e) {
            return;
        }
        if (typeof json !== 'string' || json === lastJson) return;
        lastJson = json;
        emit('state', { json });
    }

    window.quirloHost = {
        music(on, vol) {
            emit('music', { on: !!on, vol: toVolume(vol) });
        },
        sfx(key, vol) {
            emit('sfx', { key: String(key), vol: toVolume(vol) });
        },
        attach(game) {
            api = game;
            restore();
            lastJson = '';
            save();
            setInterval(save, SAVE_INTERVAL_MS);
        },
    };

    window.quirloRestart = function () {
        if (!api) return;
        api.restart();
        save();
    };

    window.addEventListener('pagehide', save);
})();
