// The game page's script. The shell comes first and works without the 3D library: fullscreen, music
// and the stage message. Then, once three.min.js is known to have loaded, the game is built and
// started in this order; without the library nothing is attached, so a saved game stays untouched.

import { libraryLoaded } from './three.js';
import { setupPageAudio } from './host/page-audio.js';
import { refitViewWith, setupFullscreen } from './ui/fullscreen.js';
import { showLibraryMissing } from './ui/stage-message.js';

function startGame(game) {
    game.buildStage();
    if (!game.buildRenderer()) return;
    refitViewWith(game.resize);
    game.buildLights();
    game.buildTent();
    game.buildTable();
    game.dressTable();
    game.bakeStaticScenery();
    game.buildGlasses();
    game.buildThrower();
    game.buildCatcher();
    game.buildCrowd();
    // Everything stands: fit the picture to the viewport once.
    game.resize();

    game.bindThrowInput();
    game.bindRestartButton();
    game.setupHighscore();
    game.startFrameLoop();
    // Nothing before this point may depend on the saved game being restored.
    game.attachToHost({ restart: game.restartGame, getState: game.getState, setState: game.setState });
}

setupFullscreen();
setupPageAudio();
if (libraryLoaded()) import('./game.js').then(startGame);
else showLibraryMissing();
