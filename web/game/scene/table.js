// The long table with its chequered cloth, whose edges hang down at the front and the back.

import { THREE } from '../three.js';
import { HANG_CENTER_X, HANG_WIDTH, TABLE_CENTER_X, TABLE_LEN, TABLE_Y } from './dimensions.js';
import { staticScenery } from './static-scenery.js';
import { checkerTexture } from './textures.js';

const woodMat = new THREE.MeshStandardMaterial({ color: 0x5a3820, roughness: 0.85 });

export function buildTable() {
    const tableTop = new THREE.Mesh(new THREE.BoxGeometry(TABLE_LEN, 0.14, 2.0), woodMat);
    tableTop.position.set(TABLE_CENTER_X, TABLE_Y - 0.08, 0);
    staticScenery.add(tableTop);

    const TABLE_LEG_H = TABLE_Y - 0.14;
    const tableLegGeo = new THREE.BoxGeometry(0.14, TABLE_LEG_H, 0.14);
    for (const sx of [-1, 1]) {
        for (const z of [-0.8, 0.8]) {
            const leg = new THREE.Mesh(tableLegGeo, woodMat);
            leg.position.set(TABLE_CENTER_X + sx * (TABLE_LEN / 2 - 0.5), TABLE_LEG_H / 2, z);
            staticScenery.add(leg);
        }
    }

    // Top and hanging edges show the same check, so they share one texture (one upload).
    const clothTexture = checkerTexture();
    // Two-sided like the hanging edges (a closed box shows no back face): one shader for both.
    const clothMat = new THREE.MeshStandardMaterial({ map: clothTexture, roughness: 0.9, side: THREE.DoubleSide });
    const cloth = new THREE.Mesh(new THREE.BoxGeometry(TABLE_LEN + 0.1, 0.04, 2.2), clothMat);
    cloth.position.set(TABLE_CENTER_X, TABLE_Y + 0.02, 0);
    staticScenery.add(cloth);

    const hangMat = new THREE.MeshStandardMaterial({
        map: clothTexture,
        roughness: 0.9,
        side: THREE.DoubleSide,
    });
    const hangFront = new THREE.Mesh(new THREE.PlaneGeometry(HANG_WIDTH, 0.3), hangMat);
    hangFront.position.set(HANG_CENTER_X, TABLE_Y - 0.15, 1.11);
    hangFront.rotation.x = -0.12;
    staticScenery.add(hangFront);

    const hangBack = hangFront.clone();
    hangBack.position.z = -1.11;
    hangBack.rotation.x = 0.12;
    staticScenery.add(hangBack);
}
