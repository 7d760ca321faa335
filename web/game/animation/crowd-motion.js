// The crowd cheers all the time and roars after a hit; the front row's energy bars float over
// their guests and always face the viewer.

import { gameSerial } from '../play/game-timers.js';
import { BAR_HEIGHT_PER_SCALE, crowdFigures } from '../scene/revelers.js';
import { camera } from '../scene/stage.js';
import { crowdCelebrateGame, crowdCelebrateUntil } from './celebration.js';
import { gameNow } from '../play/game-clock.js';

const ROAR = { amplitude: 0.85, speed: 2.1, hop: 0.2, rise: 0.08 };
const CALM = { amplitude: 0.3, speed: 1, hop: 0.09, rise: 0.03 };

// Both run every frame: indexed loops, because an array's iterator is an object of its own each time
// until the optimiser has taken the function on, seconds into a slow machine's play.
export function placeEnergyBars() {
    for (let i = 0; i < crowdFigures.length; i++) {
        const fig = crowdFigures[i];
        const bar = fig.energyBar;
        if (!bar || !bar.visible) continue;
        bar.position.copy(fig.position);
        bar.position.y += BAR_HEIGHT_PER_SCALE * fig.scale.y;
        bar.quaternion.copy(camera.quaternion);
    }
}

export function stepCrowd(now = gameNow()) {
    const tSec = now / 1000;
    const mood = now < crowdCelebrateUntil && crowdCelebrateGame === gameSerial ? ROAR : CALM;
    for (let f = 0; f < crowdFigures.length; f++) {
        const fig = crowdFigures[f];
        // A rescuing or fallen guest keeps the pose the rescue gave him.
        if (fig.busy || fig.downed) continue;
        const w = Math.sin(tSec * fig.animSpeed * mood.speed + fig.animPhase);
        if (fig.isCheering) {
            // The two bases point opposite ways, so the arms take turns rising: left, right, left.
            for (let i = 0; i < fig.cheerPivots.length; ++i) {
                fig.cheerPivots[i].rotation.z = fig.cheerBaseZ[i] + w * mood.amplitude;
            }
            fig.position.y = Math.abs(w) * mood.hop;
        } else {
            fig.position.y = Math.max(0, w) * mood.rise;
        }
        fig.rotation.y = fig.baseRotY + fig.animSway * Math.sin(0.6 * tSec + fig.animPhase);
    }
}
