// The page build: what goes into the one document, in which order, and what it refuses.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { buildPage, ROOT, FONT_FACES } from '../../tools/build-page.mjs';

let work;
before(() => (work = mkdtempSync(path.join(tmpdir(), 'quirlo-build-test-'))));
after(() => rmSync(work, { recursive: true, force: true }));

// A miniature source tree: the real shell, tiny styles, and sections that record the order they run in.
function fixtureTree(sections) {
    const root = mkdtempSync(path.join(work, 'src-'));
    const put = (rel, text) => {
        mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
        writeFileSync(path.join(root, rel), text);
    };
    put('web/page.html', readFileSync(path.join(ROOT, 'web/page.html'), 'utf8'));
    put('web/styles/main.css', '.main-marker{color:red}');
    put('web/styles/plugin.css', '.plugin-marker{color:blue}');
    put('web/bridge.js', 'window.bridgeMarker = true;');
    for (const [name, text] of Object.entries(sections)) put(`web/game/${name}`, text);
    return root;
}

const inlineScripts = (html) => [...html.matchAll(/<script>\n([\s\S]*?)\n<\/script>/g)].map((m) => m[1]);

describe('page build', () => {
    test('one document: fonts, main and plug-in styles, then bridge, library and game script, in that order', () => {
        const root = fixtureTree({ '20-b.js': "log.push('b');", '10-a.js': "log.push('a');", 'notes.txt': 'not a section' });
        const out = path.join(work, 'out-order');
        const { sources } = buildPage(out, { root });
        const html = readFileSync(path.join(out, 'index.html'), 'utf8');

        const positions = ['<style id="fonts">', '.main-marker', '.plugin-marker', 'bridgeMarker', '<script src="three.min.js">', "log.push('a')", "log.push('b')"].map(
            (marker) => html.indexOf(marker)
        );
        assert.ok(positions.every((p) => p > 0), 'every part is present');
        assert.deepEqual(positions, [...positions].sort((a, b) => a - b));
        assert.ok(!html.includes('<!-- @'), 'no placeholder is left');
        assert.deepEqual(sources.slice(-2), ['web/game/10-a.js', 'web/game/20-b.js']);
        assert.deepEqual(readFileSync(path.join(out, 'three.min.js')), readFileSync(path.join(ROOT, 'node_modules/three/build/three.min.js')));
    });

    test('the game script is one strict function: sections share it, run in order, and may end it early', () => {
        const root = fixtureTree({
            '10-a.js': "const shared = 'a'; log.push(shared);",
            '20-b.js': "log.push(shared + 'b'); if (stop) return;",
            '30-c.js': "log.push('c'); undeclared = 1;",
        });
        const out = path.join(work, 'out-strict');
        buildPage(out, { root });
        const game = inlineScripts(readFileSync(path.join(out, 'index.html'), 'utf8'))[1];

        const run = (stop) => {
            const context = vm.createContext({ log: [], stop });
            let error = null;
            try {
                vm.runInContext(game, context);
            } catch (e) {
                error = e.name;
            }
            return [context.log, error];
        };
        assert.deepEqual(run(true), [['a', 'ab'], null]);
        assert.deepEqual(run(false), [['a', 'ab', 'c'], 'ReferenceError'], 'strict mode forbids implicit globals');
    });

    test('a source that would close its own inline element fails the build', () => {
        const cases = [
            ['web/game/10-a.js', "const s = '</script>';"],
            ['web/bridge.js', '// </SCRIPT'],
            ['web/styles/main.css', '/* </style> */'],
        ];
        for (const [file, text] of cases) {
            const root = fixtureTree({ '10-a.js': '' });
            writeFileSync(path.join(root, file), text);
            assert.throws(() => buildPage(path.join(work, 'out-bad'), { root }), /would end the inline/, file);
        }
    });

    test('every font face is embedded and the document points at nothing outside itself', () => {
        const out = path.join(work, 'out-real');
        buildPage(out);
        const html = readFileSync(path.join(out, 'index.html'), 'utf8');
        for (const { family, weights } of FONT_FACES)
            for (const weight of weights)
                assert.match(html, new RegExp(`font-family:'${family}';font-style:normal;font-weight:${weight};[^}]*src:url\\(data:font/woff2;base64,`), `${family} ${weight}`);
        assert.deepEqual(html.match(/url\((?!data:)[^)]*\)/g), null, 'no url() but data: URLs');
        assert.deepEqual(html.match(/<link\b|@import\b|<script src="(?!three\.min\.js")/g), null);
    });
});
