// The end of a game and a new one: too many abandoned glasses end it, "Neu starten" (or the
// header's restart through the host) begins the next.

const overLayerEl = document.getElementById('overLayer');
const overSubEl = document.getElementById('overSub');
const overRestartBtn = document.getElementById('overRestart');

function strandedGlasses() {
    return countAbandoned(glassPool, glass);
}

// Further glasses would be shoved over the table's ends; the game stops before that.
function checkGameOver() {
    const n = strandedGlasses();
    if (n <= GAME_OVER_GLASSES) return false;
    gameOver = true;
    showEnergyBars(false);
    overSubEl.textContent = gameOverText(n, credits, throwCount);
    overLayerEl.classList.add('show');
    return true;
}

function standGuestUp(fig) {
    fig.busy = false;
    fig.position.copy(fig.homePos);
    fig.rotation.set(0, fig.baseRotY, 0);
    fig.headPivot.rotation.set(0, 0, 0);
    for (const leg of fig.legPivots) leg.rotation.set(0, 0, 0);
    fig.armPivots.forEach((arm, i) => arm.rotation.set(0, 0, fig.cheerBaseZ[i]));
    fig.mouthRef.scale.set(1, 0.5, 0.5);
    fig.throatRef.position.y = fig.throatBaseY;
    for (const held of fig.mugs) held.visible = true;
    if (fig.isForeground) {
        fig.energy = ENERGY_MAX;
        fig.downed = false;
        setEnergyBar(fig);
    }
}

function restartGame() {
    gameSerial += 1; // timers of the game before fall silent
    overLayerEl.classList.remove('show');
    gameOver = false;

    credits = 0;
    showCredits();
    throwCount = 0;
    showThrowCount();
    hsPending = false;
    throwsAtWin = 0;
    nextTier = pendingTier = TIER_STEP;
    // The identity stays: a returning player is not asked for the name again.

    rescue = null;
    caughtGlass = null;
    fallenGlass = null;
    drinkAnimActive = false;
    drinkGlass = null;
    pendingThrowV0 = null;
    armAnimActive = false;
    resetArm();
    thrower.rotation.z = 0;
    cameraTouring = false;
    camera.position.copy(CAMERA_HOME.pos);
    camera.lookAt(CAMERA_HOME.look);

    for (const g of glassPool) retireGlass(g);
    glass = acquireGlass();

    for (const fig of crowdFigures) standGuestUp(fig);
    showEnergyBars(false);

    resultBanner.classList.remove('show');
    prostBanner.classList.remove('show');
    swingMeter.classList.remove('show');
    endCelebrate();
    state = STATE_IDLE;
}

overRestartBtn.addEventListener('click', restartGame);

// The meter's sweet spot, once the ballistics above are known.
showSweetspot();

if (TEST_HOOK) {
    Object.assign(TEST_HOOK, {
        game: () => ({
            state, credits, throwCount, nextTier, pendingTier, throwsAtWin, hsPending, hsIdentity, gameOver,
            dragging, pendingThrowV0, armAnimActive, arm: thrower.armRef.rotation.z, lean: thrower.rotation.z,
        }),
        glasses: () => glassPool.map((g) => ({ gx: g.gx, gy: g.gy, gv: g.gv, gmode: g.gmode, current: g === glass })),
        getState, setState, restartGame, strandedGlasses, checkGameOver,
        launch: throwGlass,
        // Scene set-ups for the tests: a glass left standing at x, and a throw played out by the
        // physics in fixed steps without waiting for frames.
        standGlass(x) {
            const g = acquireGlass();
            g.gx = x;
            drawGlasses();
        },
        rollThrow(v0, dt = 1 / 60) {
            throwGlass(v0);
            for (let i = 0; i < 100000 && state === STATE_ROLLING; ++i) stepGlasses(dt);
            return state;
        },
        setCameraTouring(on) {
            cameraTouring = on;
        },
        downFrontRow() {
            for (const fig of crowdFigures) if (fig.isForeground) fig.downed = true;
        },
    });
}
