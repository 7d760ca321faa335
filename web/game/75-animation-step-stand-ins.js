// Stand-ins for the frame loop's animation steps (the catcher's drink, the rescue scene, the camera
// tours, the catcher's face and hand, the energy bars over the heads, the crowd's cheering): the
// scene stands still until the animations replace this file.

function stepCatcherDrink() {}

function updateRescue() {}

function stepCameraTour() {}

function stepCatcherFace() {}

function placeEnergyBars() {}

function stepCrowd() {}
