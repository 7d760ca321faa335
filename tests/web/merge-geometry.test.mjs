// Baking static parts into one mesh per material, checked in node without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './helpers/three-global.mjs';
import { THREE } from '../../web/game/three.js';
import { mergeByMaterial, mergeGeometries } from '../../web/game/scene/merge-geometry.js';

// Each triangle as its three corners and the normal of its first corner, in drawing order.
function triangles(geometry) {
    const pos = geometry.attributes.position;
    const nor = geometry.attributes.normal;
    const count = geometry.index ? geometry.index.count : pos.count;
    const corner = (i) => (geometry.index ? geometry.index.getX(i) : i);
    const out = [];
    for (let i = 0; i < count; i += 3) {
        const [a, b, c] = [0, 1, 2].map((k) => new THREE.Vector3().fromBufferAttribute(pos, corner(i + k)));
        out.push({ corners: [a, b, c], normal: new THREE.Vector3().fromBufferAttribute(nor, corner(i)) });
    }
    return out;
}

const near = (a, b, what) => assert.ok(a.distanceTo(b) < 1e-5, `${what}: (${a.toArray()}) vs (${b.toArray()})`);

test('merged parts keep every triangle where its matrix put it, facing outward, indexed or not, mirrored or not', () => {
    const matrix = (pos, scale, turn = 0) =>
        new THREE.Matrix4().compose(
            new THREE.Vector3(...pos),
            new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), turn),
            new THREE.Vector3(...scale)
        );
    const parts = [
        { geometry: new THREE.BoxGeometry(1, 2, 3), matrix: matrix([4, 0, 0], [1, 1, 1], 0.7) },
        { geometry: new THREE.SphereGeometry(0.5, 6, 4).toNonIndexed(), matrix: matrix([0, -3, 1], [2, 1, 0.5]) },
        { geometry: new THREE.CylinderGeometry(0.3, 0.4, 1, 7), matrix: matrix([-2, 1, 0], [-1, 1, 1]) },
    ];
    const merged = mergeGeometries(parts);

    const expected = parts.flatMap(({ geometry, matrix: m }) => {
        const normalMatrix = new THREE.Matrix3().getNormalMatrix(m);
        return triangles(geometry).map(({ corners, normal }) => ({
            corners: corners.map((v) => v.clone().applyMatrix4(m)),
            normal: normal.clone().applyMatrix3(normalMatrix).normalize(),
        }));
    });
    const got = triangles(merged);
    assert.equal(got.length, expected.length);
    assert.equal(merged.attributes.position.count, parts.reduce((n, p) => n + p.geometry.attributes.position.count, 0));
    assert.deepEqual([...Object.keys(merged.attributes)].sort(), ['normal', 'position', 'uv']);

    got.forEach(({ corners, normal }, t) => {
        const want = expected[t];
        near(corners[0], want.corners[0], `triangle ${t} first corner`);
        near(normal, want.normal, `triangle ${t} normal`);
        // Same three corners; the winding may differ only to keep the front outward.
        const set = (cs) => [...cs.map((v) => v.toArray().map((x) => x.toFixed(4)).join())].sort();
        assert.deepEqual(set(corners), set(want.corners), `triangle ${t} corners`);
        const [a, b, c] = corners;
        const face = new THREE.Vector3().crossVectors(b.clone().sub(a), c.clone().sub(a));
        if (face.length() > 1e-9) assert.ok(face.dot(normal) > 0, `triangle ${t} faces outward`);
    });

    assert.throws(
        () => mergeGeometries([parts[0], { geometry: new THREE.BufferGeometry().setFromPoints([new THREE.Vector3()]), matrix: new THREE.Matrix4() }]),
        /differ in their attributes/
    );
});

test('merging by material: one mesh per material in the order met, nested placement included, the source left alone', () => {
    const red = new THREE.MeshBasicMaterial();
    const blue = new THREE.MeshBasicMaterial();
    const box = new THREE.BoxGeometry(1, 1, 1);
    const root = new THREE.Group();
    root.position.set(10, 0, 0);
    const inner = new THREE.Group();
    inner.position.set(0, 5, 0);
    inner.scale.setScalar(2);
    root.add(inner);
    inner.add(new THREE.Mesh(box, blue));
    root.add(new THREE.Mesh(box, red));
    const moved = new THREE.Mesh(box, red);
    moved.position.set(0, 0, -3);
    root.add(moved);

    const meshes = mergeByMaterial(root);
    // Arrays made inside the loaded context are copied out, so that they compare by their items.
    assert.deepEqual([...meshes.map((m) => m.material)], [blue, red]);
    const bounds = meshes.map((m) => new THREE.Box3().setFromBufferAttribute(m.geometry.attributes.position));
    const corners = (b) => [[...b.min.toArray()], [...b.max.toArray()]];
    assert.deepEqual(corners(bounds[0]), [[9, 4, -1], [11, 6, 1]]);
    assert.deepEqual(corners(bounds[1]), [[9.5, -0.5, -3.5], [10.5, 0.5, 0.5]]);
    assert.equal(meshes[1].geometry.index.count, 2 * box.index.count);
    assert.equal(root.children.length, 3);
    assert.equal(box.attributes.position.getX(0), 0.5, 'the shared source geometry is not moved');
});
