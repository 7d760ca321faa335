// While the tent is built the view shows the page's dark ground and says so; the picture takes its
// place once its first frame is drawn.
import { viewport } from './elements.js';
import { hideStageMessage, showStageMessage } from './stage-message.js';

const BUILDING_TITLE = 'Das Zelt wird aufgebaut …';

let waitingForPicture = false;

export function showBuilding() {
    viewport.classList.add('building');
    showStageMessage(BUILDING_TITLE, []).classList.add('building-msg');
    waitingForPicture = true;
}

// The scene stands; the view keeps its message until the picture is there.
export function builtScene() {
    viewport.classList.remove('building');
}

// After the first frame is drawn: the canvas joins the view and the message goes (unless another took
// its place). The canvas stays out of the page until then, so that the browser composites nothing
// for it while the scene is built: a software-rendered browser composites on the same thread that
// compiles the scene's shaders.
export function revealPicture(canvas) {
    if (!waitingForPicture) return;
    waitingForPicture = false;
    viewport.appendChild(canvas);
    viewport.classList.add('drawn');
    // The end of the way to the first frame in the browser's performance timeline (see main.js).
    performance.mark('quirlo:tent-shown');
    const panel = document.getElementById('stageMsg');
    panel.classList.remove('building-msg');
    if (panel.querySelector('strong').textContent === BUILDING_TITLE) hideStageMessage();
}
