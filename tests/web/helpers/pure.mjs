// Loads section files of the game script into a fresh V8 context, the way the page
// concatenates them, and hands back the named declarations so that pure logic can be
// tested without a browser or WebGL.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import vm from 'node:vm';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

function threeSource() {
    return readFileSync(path.join(ROOT, 'node_modules/three/build/three.min.js'), 'utf8');
}

// files: paths relative to the repository root, in page order.
// names: identifiers declared by those files (functions, consts, lets) to return.
// options.three: load three.js first, so THREE is a global as in the page.
// options.globals: extra globals (stand-ins for window, performance, ...).
export function loadPure(files, names, options = {}) {
    const context = vm.createContext({ console, Math, ...(options.globals || {}) });
    if (options.three)
        vm.runInContext(threeSource(), context, { filename: 'three.min.js' });
    const body = files.map((f) => readFileSync(path.join(ROOT, f), 'utf8')).join('\n;\n');
    const source = `'use strict';\n${body}\n;({ ${names.join(', ')} });`;
    return vm.runInContext(source, context, { filename: files.join('+') });
}
