// Attachment to the host: register the game (which restores the saved game and starts the periodic save),
// then start the frame loop. Nothing before this point may depend on the saved game being restored.

if (host && typeof host.attach === 'function') {
    host.attach({ restart: restartGame, getState, setState });
}
requestAnimationFrame(animate);
