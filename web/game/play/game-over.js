// The end of a game and a new one: too many abandoned glasses end it, "Neu starten" (or the
// header's restart through the host) begins the next.

import { stopCameraTour } from '../animation/camera-tour.js';
import { resetCelebration } from '../animation/celebration.js';
import { resetRescue } from '../animation/rescue.js';
import { GAME_OVER_GLASSES, countAbandoned, gameOverText } from '../rules/rules.js';
import { resetCrowd } from '../scene/crowd.js';
import { showEnergyBars } from '../scene/energy-bars.js';
import { glass, glassPool, resetGlasses } from '../scene/glasses.js';
import { credits, throwCount } from '../ui/counters.js';
import { resetHighscoreForm } from '../ui/highscore.js';
import { cancelGameTimers } from './game-timers.js';
import { resetReferee } from './referee.js';
import { forgetThrow } from './table-play.js';
import { resetThrowInput } from './throw-input.js';

const overLayerEl = document.getElementById('overLayer');
const overSubEl = document.getElementById('overSub');
const overRestartBtn = document.getElementById('overRestart');

export let gameOver = false;

export function strandedGlasses() {
    return countAbandoned(glassPool, glass);
}

// Further glasses would be shoved over the table's ends; the game stops before that.
export function checkGameOver() {
    const n = strandedGlasses();
    if (n <= GAME_OVER_GLASSES) return false;
    gameOver = true;
    showEnergyBars(false);
    overSubEl.textContent = gameOverText(n, credits, throwCount);
    overLayerEl.classList.add('show');
    return true;
}

function resetGameOver() {
    gameOver = false;
    overLayerEl.classList.remove('show');
}

// Each part of the game puts its own state back to that of a new page. The identity stays: a
// returning player is not asked for the name again.
export function restartGame() {
    cancelGameTimers();
    resetGameOver();
    resetReferee();
    resetThrowInput();
    forgetThrow();
    resetCelebration();
    resetRescue();
    stopCameraTour();
    resetGlasses();
    resetCrowd();
    showEnergyBars(false);
    resetHighscoreForm();
}

export function bindRestartButton() {
    overRestartBtn.addEventListener('click', restartGame);
}
