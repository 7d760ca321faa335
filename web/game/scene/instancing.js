// The crowd's parts drawn as one instanced mesh per shape and kind of material: some thirty guests
// made of the same few shapes cost a few dozen draw calls instead of some six hundred. Every part
// stays in its figure's graph, where the animations move, turn, scale and hide it as before; it is
// only taken off the camera's layer, and before each rendering its batch copies the part's world
// matrix and colour. So the picture is the graph's, whatever moves it.
import { THREE } from '../three.js';

// Parts live here once their batch draws them: out of the camera's sight, still in the graph.
const BATCHED_PART_LAYER = 1;

// Colour is per instance; everything else a material decides must agree within a batch.
function materialKind(m) {
    return [
        m.type,
        m.roughness,
        m.metalness,
        m.emissive ? m.emissive.getHex() : '',
        m.emissiveIntensity,
        m.side,
        m.opacity,
        m.map ? m.map.uuid : '',
        m.vertexColors,
        m.flatShading,
        m.fog,
    ].join('|');
}

// A transparent part must be sorted by its own distance, which a batch cannot do.
function batchable(mesh) {
    return mesh.isMesh && !mesh.isInstancedMesh && !Array.isArray(mesh.material) && !mesh.material.transparent;
}

function newBatch(first, count) {
    const material = first.material.clone();
    // The instance colour carries each part's own colour; the shader multiplies it by this.
    material.color.setRGB(1, 1, 1);
    const mesh = new THREE.InstancedMesh(first.geometry, material, count);
    // The parts spread over the whole tent; the geometry's own bounds would cull them all.
    mesh.frustumCulled = false;
    mesh.matrixAutoUpdate = false;
    mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
    mesh.name = 'batch';
    return mesh;
}

// True when the part and all its ancestors up to the scene are shown.
function shownInGraph(part) {
    for (let o = part; o; o = o.parent) if (!o.visible) return false;
    return true;
}

const HIDDEN = new THREE.Matrix4().makeScale(0, 0, 0);

// Copies what changed since the last rendering; untouched buffers are not sent to the GPU again.
function syncBatch(batch) {
    const { mesh, parts } = batch;
    const matrices = mesh.instanceMatrix.array;
    const colours = mesh.instanceColor.array;
    let movedAny = false;
    let recolouredAny = false;
    for (let i = 0; i < parts.length; i++) {
        const part = parts[i];
        const src = shownInGraph(part) ? part.matrixWorld.elements : HIDDEN.elements;
        const at = i * 16;
        for (let k = 0; k < 16; k++) {
            if (matrices[at + k] !== src[k]) {
                for (let j = k; j < 16; j++) matrices[at + j] = src[j];
                movedAny = true;
                break;
            }
        }
        const c = part.material.color;
        const ci = i * 3;
        if (colours[ci] !== c.r || colours[ci + 1] !== c.g || colours[ci + 2] !== c.b) {
            colours[ci] = c.r;
            colours[ci + 1] = c.g;
            colours[ci + 2] = c.b;
            recolouredAny = true;
        }
    }
    if (movedAny) mesh.instanceMatrix.needsUpdate = true;
    if (recolouredAny) mesh.instanceColor.needsUpdate = true;
}

const batches = [];

function syncBatches() {
    for (let i = 0; i < batches.length; i++) syncBatch(batches[i]);
}

// Gathers the batchable parts under roots into batches added to scene, and has the scene bring them
// up to date before each rendering (after the renderer has updated the world matrices).
export function batchParts(roots, scene) {
    const byKind = new Map();
    for (const root of roots) {
        root.traverse((o) => {
            if (!batchable(o)) return;
            const key = `${o.geometry.uuid}|${materialKind(o.material)}`;
            if (!byKind.has(key)) byKind.set(key, []);
            byKind.get(key).push(o);
        });
    }
    for (const parts of byKind.values()) {
        const mesh = newBatch(parts[0], parts.length);
        mesh.setColorAt(0, parts[0].material.color);
        for (const part of parts) part.layers.set(BATCHED_PART_LAYER);
        scene.add(mesh);
        batches.push({ mesh, parts });
    }
    syncBatches();
    scene.onBeforeRender = syncBatches;
}
