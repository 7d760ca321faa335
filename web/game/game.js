// Everything of the game that needs the 3D library, gathered for main.js, which loads it only once
// the library is there.
export { buildStage } from './scene/stage.js';
export { buildRenderer, compileScene, resize } from './scene/renderer.js';
export { buildLights } from './scene/lights.js';
export { buildTent } from './scene/tent.js';
export { buildTable } from './scene/table.js';
export { dressTable } from './scene/table-dressing.js';
export { bakeStaticScenery } from './scene/static-scenery.js';
export { buildGlasses } from './scene/glasses.js';
export { buildThrower } from './scene/thrower.js';
export { buildCatcher } from './scene/catcher.js';
export { buildCrowd } from './scene/crowd.js';
export { bindThrowInput } from './play/throw-input.js';
export { bindRestartButton, restartGame } from './play/game-over.js';
export { getState, setState } from './play/referee.js';
export { setupHighscore } from './ui/highscore.js';
export { startFrameLoop } from './play/frame-loop.js';
export { attachToHost } from './host/host.js';
