// Stage message: explains inside the picture why the 3D view is missing.

import { viewport } from './elements.js';

export function showStageMessage(title, lines) {
    let panel = document.getElementById('stageMsg');
    if (!panel) {
        panel = document.createElement('div');
        panel.id = 'stageMsg';
        panel.className = 'stage-msg';
        viewport.appendChild(panel);
    }
    // Only the page's own constants arrive here, never text from outside.
    panel.innerHTML = `<strong>${title}</strong>` + lines.map((line) => `<span>${line}</span>`).join('');
    panel.hidden = false;
    return panel;
}

export function hideStageMessage() {
    const panel = document.getElementById('stageMsg');
    if (panel) panel.hidden = true;
}

// The library comes from wherever the page came from; a page opened from a file has no host to name.
export function showLibraryMissing() {
    showStageMessage('3D-Bibliothek nicht geladen', [
        'Die Datei three.min.js konnte nicht geladen werden.',
        `Meist blockiert ein Werbe- oder Skriptblocker den Zugriff auf ${window.location.host || 'diese Seite'}.`,
        'Seite ohne Blocker neu laden.',
    ]);
}
