// Stage message: explains inside the picture why the 3D view is missing. Then the library check, which ends the
// game script when three.min.js did not load: no scene, no attachment, so a saved game stays untouched.

// Where a blocker would typically cut off the library when the page is served from the web.
const LIBRARY_CDN_HOST = 'cdn.example.org';

function showStageMessage(title, lines) {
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

function hideStageMessage() {
    const panel = document.getElementById('stageMsg');
    if (panel) panel.hidden = true;
}

if (TEST_HOOK) Object.assign(TEST_HOOK, { showStageMessage, hideStageMessage });

if (typeof THREE === 'undefined') {
    showStageMessage('3D-Bibliothek nicht geladen', [
        'Die Datei three.min.js konnte nicht geladen werden.',
        `Meist blockiert ein Werbe- oder Skriptblocker den Zugriff auf ${LIBRARY_CDN_HOST}.`,
        'Seite ohne Blocker neu laden.',
    ]);
    return;
}
