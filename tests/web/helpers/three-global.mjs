// The global THREE from the same three.min.js the page loads beside itself, for node tests of modules
// that build with it. Import it before any module of web/game.
import { createRequire } from 'node:module';

globalThis.THREE = createRequire(import.meta.url)('three/build/three.min.js');
