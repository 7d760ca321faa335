// Parts that never move on their own are built like any other mesh and then baked together: one
// mesh per material costs one draw call, however many parts it holds.

import { THREE } from '../three.js';

// One geometry from several parts, each first moved by its matrix. The parts must carry the same
// attributes (position, normal, uv, ...); indexed and non-indexed parts may be mixed. A mirroring
// matrix turns a part inside out, so its triangles are rewound to keep their fronts outward.
export function mergeGeometries(parts) {
    const moved = parts.map(({ geometry, matrix }) => geometry.clone().applyMatrix4(matrix));
    const first = moved[0].attributes;
    const names = Object.keys(first);
    for (const g of moved) {
        const own = Object.keys(g.attributes);
        const same = own.length === names.length && names.every((n) => g.attributes[n] && g.attributes[n].itemSize === first[n].itemSize);
        if (!same) throw new Error('mergeGeometries: the parts differ in their attributes');
        if (names.some((n) => g.attributes[n].isInterleavedBufferAttribute))
            throw new Error('mergeGeometries: interleaved attributes are not supported');
    }

    const vertexCount = moved.reduce((n, g) => n + g.attributes.position.count, 0);
    const indexCount = moved.reduce((n, g) => n + (g.index ? g.index.count : g.attributes.position.count), 0);
    const merged = new THREE.BufferGeometry();
    for (const name of names) {
        const itemSize = first[name].itemSize;
        const array = new Float32Array(vertexCount * itemSize);
        let offset = 0;
        for (const g of moved) {
            const attr = g.attributes[name];
            array.set(attr.array.subarray(0, attr.count * itemSize), offset);
            offset += attr.count * itemSize;
        }
        merged.setAttribute(name, new THREE.BufferAttribute(array, itemSize, first[name].normalized));
    }

    const index = vertexCount > 65535 ? new Uint32Array(indexCount) : new Uint16Array(indexCount);
    let at = 0;
    let base = 0;
    moved.forEach((g, p) => {
        const count = g.index ? g.index.count : g.attributes.position.count;
        const mirrored = parts[p].matrix.determinant() < 0;
        for (let i = 0; i < count; i++) {
            // Swapping the last two corners of each triangle reverses its winding.
            const j = mirrored ? i - (i % 3) + [0, 2, 1][i % 3] : i;
            index[at++] = base + (g.index ? g.index.getX(j) : j);
        }
        base += g.attributes.position.count;
    });
    merged.setIndex(new THREE.BufferAttribute(index, 1));
    merged.computeBoundingSphere();
    return merged;
}

// Every mesh under root, placed as root places it, baked into one mesh per material (in the order
// the materials are first met). Root itself is left as it was and belongs to no scene.
export function mergeByMaterial(root) {
    root.updateMatrixWorld(true);
    const byMaterial = new Map();
    root.traverse((o) => {
        if (!o.isMesh) return;
        if (!byMaterial.has(o.material)) byMaterial.set(o.material, []);
        byMaterial.get(o.material).push({ geometry: o.geometry, matrix: o.matrixWorld });
    });
    return Array.from(byMaterial, ([material, parts]) => new THREE.Mesh(mergeGeometries(parts), material));
}
