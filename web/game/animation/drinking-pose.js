// How a one-litre glass is held: at a drinker's mouth with its base up in the air, so the beer runs
// straight in, the handle turned toward the drinking hand; and how a guest carries it. Every pose
// is written into long-lived scratch objects, since it is recomputed every frame of a scene.

import { catcher } from '../scene/catcher.js';
import { THREE } from '../three.js';

export const GLASS_LEN = 0.62; // base to rim
export const GLASS_RIM_R = 0.24;
const GRIP_LOCAL = new THREE.Vector3(0, 0.31, 0.3); // where a hand holds the handle, in the glass's frame
// The lower lip sits this share of the rim's radius out from the rim's centre, just inside the rim.
const LIP_ON_RIM = 0.85;
// The catcher's glass axis, base to rim: the base up over his chest toward his feet.
export const CATCHER_U = new THREE.Vector3(-0.84, -0.5, -0.2).normalize();
const CATCHER_HAND_SIDE = new THREE.Vector3(1, 0, 0.35).normalize(); // toward his hand on his chest
const WORLD_DOWN = new THREE.Vector3(0, -1, 0);
const AXIS_X_WORLD = new THREE.Vector3(1, 0, 0);
export const AXIS_Z_WORLD = new THREE.Vector3(0, 0, 1);

// In a guest's own frame (origin between the feet, y up, z the way the guest faces).
const CARRY_BASE_L = new THREE.Vector3(0.05, 0.95, 0.46); // in front of the chest
const CARRY_U_L = new THREE.Vector3(0, 1, 0); // upright
const HAND_SIDE_L = new THREE.Vector3(1, 0, 0); // the handle toward the right hand
// Base high up in front and to the right, the rim at the lips.
export const DRINK_U_L = new THREE.Vector3(-0.2, -0.55, -0.81).normalize();
const SHOULDER_R = new THREE.Vector3(0.25, 1.38, 0);
const ARM_DOWN = new THREE.Vector3(0, -1, 0); // how an arm hangs in its pivot's frame

const poseAxisX = new THREE.Vector3();
const poseAxisY = new THREE.Vector3();
const poseAxisZ = new THREE.Vector3();
const poseEdge = new THREE.Vector3();
const poseBasis = new THREE.Matrix4();

// The orientation whose glass y axis is u and whose handle side (glass z) is hd, made
// perpendicular to u.
function glassQuat(u, hd, out = new THREE.Quaternion()) {
    poseAxisY.copy(u).normalize();
    poseAxisZ.copy(hd).addScaledVector(poseAxisY, -hd.dot(poseAxisY)).normalize();
    poseAxisX.crossVectors(poseAxisY, poseAxisZ).normalize();
    return out.setFromRotationMatrix(poseBasis.makeBasis(poseAxisX, poseAxisY, poseAxisZ));
}

// Where the base of a glass of scale gs with axis u goes when its rim rests on the lip at mouthW:
// the lip on the steepest way down across the rim.
function glassBaseAtMouth(mouthW, u, gs, out = new THREE.Vector3()) {
    poseAxisY.copy(u).normalize();
    poseEdge.copy(WORLD_DOWN).addScaledVector(poseAxisY, -WORLD_DOWN.dot(poseAxisY)).normalize();
    return out
        .copy(mouthW)
        .addScaledVector(poseEdge, -LIP_ON_RIM * GLASS_RIM_R * gs)
        .addScaledVector(poseAxisY, -GLASS_LEN * gs);
}

export function applyGlassPose(g, base, u, hd) {
    g.position.copy(base);
    glassQuat(u, hd, g.quaternion);
}

// The world position of the handle's grip on the glass as it stands now.
export function glassGripWorld(g, out = new THREE.Vector3()) {
    g.updateWorldMatrix(true, false);
    return out.copy(GRIP_LOCAL).applyMatrix4(g.matrixWorld);
}

const catcherPose = { base: new THREE.Vector3(), quat: new THREE.Quaternion() };
const catcherMouth = new THREE.Vector3();
const catcherU = new THREE.Vector3();

// The catcher's glass at his mouth, tipped further by extraTilt radians on a gulp.
export function catcherDrinkPose(extraTilt, g) {
    catcher.updateMatrixWorld(true);
    // His neutral mouth stays the lip also while the grin hides it.
    catcherMouth.setFromMatrixPosition(catcher.mouthNeutralRef.matrixWorld);
    catcherU.copy(CATCHER_U).applyAxisAngle(AXIS_Z_WORLD, extraTilt);
    glassBaseAtMouth(catcherMouth, catcherU, g.scale.x, catcherPose.base);
    glassQuat(catcherU, CATCHER_HAND_SIDE, catcherPose.quat);
    return catcherPose;
}

const guestTurn = new THREE.Quaternion();
const guestU = new THREE.Vector3();
const guestHd = new THREE.Vector3();
const guestMouth = new THREE.Vector3();
const carryPose = { base: new THREE.Vector3(), quat: new THREE.Quaternion() };
const drinkPose = { base: new THREE.Vector3(), quat: new THREE.Quaternion() };

// A glass carried upright in front of the guest's chest.
export function guestCarryPose(guest) {
    guest.updateMatrixWorld(true);
    guest.getWorldQuaternion(guestTurn);
    carryPose.base.copy(CARRY_BASE_L).applyMatrix4(guest.matrixWorld);
    guestU.copy(CARRY_U_L).applyQuaternion(guestTurn);
    guestHd.copy(HAND_SIDE_L).applyQuaternion(guestTurn);
    glassQuat(guestU, guestHd, carryPose.quat);
    return carryPose;
}

// The glass at the guest's lips, tipped further toward the face by extraTilt on a gulp.
export function guestDrinkPose(guest, g, extraTilt) {
    guest.updateMatrixWorld(true);
    guest.getWorldQuaternion(guestTurn);
    guestMouth.setFromMatrixPosition(guest.mouthRef.matrixWorld);
    guestU.copy(DRINK_U_L).applyAxisAngle(AXIS_X_WORLD, -extraTilt).applyQuaternion(guestTurn);
    guestHd.copy(HAND_SIDE_L).applyQuaternion(guestTurn);
    glassBaseAtMouth(guestMouth, guestU, g.scale.x, drinkPose.base);
    glassQuat(guestU, guestHd, drinkPose.quat);
    return drinkPose;
}

const gripDir = new THREE.Vector3();

// Turns the arm in its pivot so that it points along dir (in the pivot's parent frame).
function aimArm(pivot, dir) {
    pivot.quaternion.setFromUnitVectors(ARM_DOWN, dir.normalize());
}

// The guest's right arm reaches for the handle of the glass where it is now.
export function gripWithRightHand(guest, g) {
    glassGripWorld(g, gripDir);
    guest.worldToLocal(gripDir).sub(SHOULDER_R);
    aimArm(guest.armPivots[1], gripDir);
}
