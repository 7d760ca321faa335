// Everything of the tent and the table that never moves once built is gathered here while it is
// built, then baked into one mesh per material: a dozen draw calls instead of some hundred and
// seventy. Floor and roof are single meshes already and go straight into the scene.

import { THREE } from '../three.js';
import { mergeByMaterial } from './merge-geometry.js';
import { scene } from './stage.js';

export const staticScenery = new THREE.Group();

// Once the table is dressed: nothing gathered moves, hides or changes colour on its own.
export function bakeStaticScenery() {
    for (const mesh of mergeByMaterial(staticScenery)) {
        // Never moves: its matrix is computed once, not every frame.
        mesh.updateMatrix();
        mesh.matrixAutoUpdate = false;
        scene.add(mesh);
    }
}
