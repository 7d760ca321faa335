#!/usr/bin/env node
// Assembles the game page: one self-contained document, index.html, plus three.min.js beside it.
//
//   node tools/build-page.mjs [--dev] [outDir]        (default build/web)
//
// The document is put together in this order, which is also the order printed by the build:
//   web/page.html               the shell; <!-- @styles --> and <!-- @scripts --> mark where the rest goes
//   fonts                       @font-face rules with the woff2 files inlined (the page makes no outside request)
//   web/styles/main.css         the free-standing layout
//   web/styles/plugin.css       the plug-in layout, which must stand last so that it wins
//   web/bridge.js               the host bridge, the first script
//   three.min.js                the 3D library, by relative URL (copied beside the page)
//   web/game/main.js            the game script: the entry and every module it imports, bundled by esbuild
//                               into one strict-mode script, minified; --dev keeps it readable and
//                               adds an inline source map
// Build settings (PAGE_SETTINGS) come from the environment; the build prints each with its value.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Families and faces the styles use; only the latin subset is embedded.
export const FONT_FACES = [
    { family: 'UnifrakturCook', pkg: 'unifrakturcook', weights: [700] },
    { family: 'Barlow', pkg: 'barlow', weights: [400, 500, 600, 700, 800] },
    { family: 'Barlow Condensed', pkg: 'barlow-condensed', weights: [600, 700, 800] },
    // Upright only: the italic tagline and panel subtitles are slanted by the browser.
    { family: 'Barlow Semi Condensed', pkg: 'barlow-semi-condensed', weights: [600, 700] },
];

const STYLE_FILES = ['web/styles/main.css', 'web/styles/plugin.css'];
const BRIDGE_FILE = 'web/bridge.js';
const TEMPLATE_FILE = 'web/page.html';
const GAME_ENTRY = 'web/game/main.js';
const SETTINGS_FILE = 'web/game/page-settings.js';
const THREE_FILE = 'node_modules/three/build/three.min.js';

// Page sources are read below `root` (the repository, or a test's fixture tree); packages always come from ROOT.
function read(root, rel) {
    return readFileSync(path.join(root, rel), 'utf8');
}

export function fontFaceCss() {
    const rules = [];
    for (const { family, pkg, weights } of FONT_FACES) {
        for (const weight of weights) {
            const file = `node_modules/@fontsource/${pkg}/files/${pkg}-latin-${weight}-normal.woff2`;
            const data = readFileSync(path.join(ROOT, file)).toString('base64');
            rules.push(
                `@font-face{font-family:'${family}';font-style:normal;font-weight:${weight};font-display:swap;` +
                    `src:url(data:font/woff2;base64,${data}) format('woff2')}`
            );
        }
    }
    return rules.join('\n');
}

// Inline text must not be able to close its own element early.
function guardInline(text, tag, source) {
    if (text.toLowerCase().includes(`</${tag}`))
        throw new Error(`${source} contains "</${tag}", which would end the inline <${tag}> early`);
    return text;
}

function styleBlock(id, css, source) {
    return `<style id="${id}">\n${guardInline(css, 'style', source)}\n</style>`;
}

// Build settings of the page: web/game/page-settings.js writes the quoted placeholder '@NAME@' and the
// build puts the setting there as a string literal. Each is taken from the environment variable
// QUIRLO_<NAME> when set.
export const PAGE_SETTINGS = {
    // The highscore endpoint: by default the server that tools/run.sh starts on this machine; a release
    // build points it at the public TLS endpoint.
    HIGHSCORE_API: process.env.QUIRLO_HIGHSCORE_API || 'http://127.0.0.1:8790/quirlo/highscore.php',
};

function withSettings(text) {
    return text.replace(/'@([A-Z][A-Z0-9_]*)@'/g, (token, name) =>
        Object.hasOwn(PAGE_SETTINGS, name) ? JSON.stringify(PAGE_SETTINGS[name]) : token
    );
}

// Puts the build settings into the one module that holds them.
function settingsPlugin(root) {
    const settingsPath = path.join(root, SETTINGS_FILE);
    return {
        name: 'page-settings',
        setup(build) {
            build.onLoad({ filter: /page-settings\.js$/ }, (args) =>
                args.path === settingsPath ? { contents: withSettings(readFileSync(args.path, 'utf8')), loader: 'js' } : undefined
            );
        },
    };
}

// The game script: the entry and what it imports, as one strict-mode script. With extraEntries (the
// tests' hooks) those modules run first, in the same bundle, so that they share the game's modules.
async function gameScript(root, { dev = false, extraEntries = [] } = {}) {
    const entries = [...extraEntries, path.join(root, GAME_ENTRY)];
    const result = await esbuild.build({
        stdin: {
            contents: entries.map((file) => `import ${JSON.stringify(file)};`).join('\n'),
            resolveDir: root,
            sourcefile: 'page-entry.js',
        },
        absWorkingDir: root,
        bundle: true,
        write: false,
        format: 'iife',
        // Chromium of the Debian release the plug-in's web view builds on, and any newer browser.
        target: 'es2020',
        banner: { js: "'use strict';" },
        minify: !dev,
        sourcemap: dev ? 'inline' : false,
        legalComments: 'none',
        metafile: true,
        logLevel: 'silent',
        plugins: [settingsPlugin(root)],
    });
    const inputs = Object.keys(result.metafile.inputs).filter((p) => !p.endsWith('page-entry.js'));
    return { code: result.outputFiles[0].text.trimEnd(), inputs };
}

export async function assemblePage(root = ROOT, options = {}) {
    const template = read(root, TEMPLATE_FILE);
    const styles = [
        styleBlock('fonts', fontFaceCss(), 'fonts'),
        ...STYLE_FILES.map((f) => styleBlock(path.basename(f, '.css'), read(root, f), f)),
    ].join('\n');
    const game = await gameScript(root, options);
    const scripts = [
        `<script>\n${guardInline(read(root, BRIDGE_FILE), 'script', BRIDGE_FILE)}\n</script>`,
        '<script src="three.min.js"></script>',
        `<script>\n${guardInline(game.code, 'script', GAME_ENTRY)}\n</script>`,
    ].join('\n');
    for (const marker of ['<!-- @styles -->', '<!-- @scripts -->'])
        if (!template.includes(marker)) throw new Error(`${TEMPLATE_FILE} lacks the marker ${marker}`);
    // Function replacers: the sources may contain "$&" and similar patterns.
    const html = template.replace('<!-- @styles -->', () => styles).replace('<!-- @scripts -->', () => scripts);
    const sources = [TEMPLATE_FILE, 'fonts', ...STYLE_FILES, BRIDGE_FILE, 'three.min.js', ...game.inputs];
    return { html, sources };
}

// options: root (the source tree, default the repository), dev (readable script with a source map),
// extraEntries (absolute paths of modules bundled ahead of the game's entry; the tests' hooks).
export async function buildPage(outDir = path.join(ROOT, 'build/web'), { root = ROOT, ...options } = {}) {
    const { html, sources } = await assemblePage(root, options);
    mkdirSync(outDir, { recursive: true });
    const indexPath = path.join(outDir, 'index.html');
    writeFileSync(indexPath, html);
    copyFileSync(path.join(ROOT, THREE_FILE), path.join(outDir, 'three.min.js'));
    return { indexPath, bytes: Buffer.byteLength(html), sources };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const args = process.argv.slice(2);
    const dev = args.includes('--dev');
    const outArg = args.find((a) => a !== '--dev');
    const outDir = path.resolve(outArg || path.join(ROOT, 'build/web'));
    const { indexPath, bytes, sources } = await buildPage(outDir, { dev });
    console.log(`build-page: ${path.relative(process.cwd(), indexPath)} (${bytes} bytes${dev ? ', development build' : ''})`);
    for (const [name, value] of Object.entries(PAGE_SETTINGS)) console.log(`  setting ${name} = ${value}`);
    console.log('from, in order:');
    for (const s of sources) console.log(`  ${s}`);
}
