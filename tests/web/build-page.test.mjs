// The page build: what goes into the one document, in which order, and what it refuses.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { buildPage, ROOT, FONT_FACES, PAGE_SETTINGS } from '../../tools/build-page.mjs';
import { checkModules } from '../../tools/check-page-modules.mjs';

let work;
before(() => (work = mkdtempSync(path.join(tmpdir(), 'quirlo-build-test-'))));
after(() => rmSync(work, { recursive: true, force: true }));

// A miniature source tree: the real shell, tiny styles, and game modules that record the order they run in.
function fixtureTree(modules) {
    const root = mkdtempSync(path.join(work, 'src-'));
    const put = (rel, text) => {
        mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
        writeFileSync(path.join(root, rel), text);
    };
    put('web/page.html', readFileSync(path.join(ROOT, 'web/page.html'), 'utf8'));
    put('web/styles/main.css', '.main-marker{color:red}');
    put('web/styles/plugin.css', '.plugin-marker{color:blue}');
    put('web/bridge.js', 'window.bridgeMarker = true;');
    put('web/game/page-settings.js', "export const PAGE_SETTINGS = { highscoreApi: '@HIGHSCORE_API@' };");
    for (const [name, text] of Object.entries(modules)) put(`web/game/${name}`, text);
    return root;
}

const inlineScripts = (html) => [...html.matchAll(/<script>\n([\s\S]*?)\n<\/script>/g)].map((m) => m[1]);

describe('page build', () => {
    test('one document: fonts, main and plug-in styles, then bridge, library and game script, in that order', async () => {
        const root = fixtureTree({
            'main.js': "import './b.js';\nimport './a.js';\nlog.push('main');",
            'a.js': "log.push('a');",
            'b.js': "log.push('b');",
        });
        const out = path.join(work, 'out-order');
        const { sources } = await buildPage(out, { root });
        const html = readFileSync(path.join(out, 'index.html'), 'utf8');

        const positions = ['<style id="fonts">', '.main-marker', '.plugin-marker', 'bridgeMarker', '<script src="three.min.js">', 'log.push("b")', 'log.push("a")', 'log.push("main")'].map(
            (marker) => html.indexOf(marker)
        );
        assert.ok(positions.every((p) => p > 0), 'every part is present');
        assert.deepEqual(positions, [...positions].sort((a, b) => a - b), 'modules run in the order they are imported, the entry last');
        assert.ok(!html.includes('<!-- @'), 'no placeholder is left');
        assert.deepEqual(sources.slice(-3), ['web/game/b.js', 'web/game/a.js', 'web/game/main.js']);
        assert.deepEqual(readFileSync(path.join(out, 'three.min.js')), readFileSync(path.join(ROOT, 'node_modules/three/build/three.min.js')));
    });

    test('the game script is strict, minified, carries the build settings, and keeps its modules apart', async () => {
        const root = fixtureTree({
            'main.js': [
                "import { PAGE_SETTINGS } from './page-settings.js';",
                "import { shared } from './a.js';",
                'const localName = 1;',
                'log.push(shared, PAGE_SETTINGS.highscoreApi, typeof localName);',
                'if (stop) undeclared = 1;',
            ].join('\n'),
            'a.js': "export const shared = 'a';\nconst localName = 'mine';\nlog.push(localName);",
        });
        const out = path.join(work, 'out-strict');
        await buildPage(out, { root });
        const game = inlineScripts(readFileSync(path.join(out, 'index.html'), 'utf8'))[1];
        assert.ok(!game.includes('localName') && !game.includes('sourceMappingURL'), 'minified, no source map');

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
        const api = PAGE_SETTINGS.HIGHSCORE_API;
        assert.deepEqual(run(false), [['mine', 'a', api, 'number'], null]);
        assert.deepEqual(run(true), [['mine', 'a', api, 'number'], 'ReferenceError'], 'strict mode forbids implicit globals');
    });

    test('a development build keeps the script readable with an inline source map', async () => {
        const root = fixtureTree({ 'main.js': "const readableName = 'x';\nlog.push(readableName);" });
        const out = path.join(work, 'out-dev');
        await buildPage(out, { root, dev: true });
        const game = inlineScripts(readFileSync(path.join(out, 'index.html'), 'utf8'))[1];
        assert.match(game, /readableName/);
        assert.match(game, /\/\/# sourceMappingURL=data:application\/json;base64,/);
    });

    test('a source that would close its own inline element fails the build; the game script escapes it', async () => {
        const cases = [
            ['web/bridge.js', '// </SCRIPT'],
            ['web/styles/main.css', '/* </style> */'],
        ];
        for (const [file, text] of cases) {
            const root = fixtureTree({ 'main.js': '' });
            writeFileSync(path.join(root, file), text);
            await assert.rejects(buildPage(path.join(work, 'out-bad'), { root }), /would end the inline/, file);
        }
        const root = fixtureTree({ 'main.js': "log.push('</script>');" });
        const out = path.join(work, 'out-escaped');
        await buildPage(out, { root });
        const game = inlineScripts(readFileSync(path.join(out, 'index.html'), 'utf8'))[1];
        assert.ok(!game.toLowerCase().includes('</script'));
        const context = vm.createContext({ log: [] });
        vm.runInContext(game, context);
        assert.deepEqual(context.log, ['</script>']);
    });

    test('the game modules use no name they neither declare nor import, and the check finds one', () => {
        assert.deepEqual(checkModules(path.join(ROOT, 'web/game')), []);
        const root = fixtureTree({ 'main.js': "import { a } from './a.js';\nlog.push(a, scene);", 'a.js': 'export const a = 1;' });
        assert.deepEqual(
            checkModules(path.join(root, 'web/game')).map((p) => p.replace(/^.*web\/game\//, '')),
            ['main.js:2: log is neither declared nor imported', 'main.js:2: scene is neither declared nor imported']
        );
    });

    test('every font face is embedded, the document points at nothing outside itself and has no test hooks', async () => {
        const out = path.join(work, 'out-real');
        await buildPage(out);
        const html = readFileSync(path.join(out, 'index.html'), 'utf8');
        assert.ok(!html.includes('__QUIRLO_TEST__'), 'the shipped page exposes nothing to tests');
        for (const { family, weights } of FONT_FACES)
            for (const weight of weights)
                assert.match(html, new RegExp(`font-family:'${family}';font-style:normal;font-weight:${weight};[^}]*src:url\\(data:font/woff2;base64,`), `${family} ${weight}`);
        assert.deepEqual(html.match(/url\((?!data:)[^)]*\)/g), null, 'no url() but data: URLs');
        assert.deepEqual(html.match(/<link\b|@import\b|<script src="(?!three\.min\.js")/g), null);
    });
});
