#!/usr/bin/env node
// Checks that every module of the game script says what it uses: a name that is neither declared
// in the module nor imported must be one of the browser's own (BROWSER_GLOBALS). Prints each
// offending use with its place and exits 1 when there is one.
//
//   node tools/check-page-modules.mjs [dir]      (default web/game)
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'acorn';
import { analyze } from 'eslint-scope';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export const BROWSER_GLOBALS = new Set([
    // the language
    'Array', 'Boolean', 'Date', 'Error', 'Float32Array', 'Infinity', 'JSON', 'Map', 'Math', 'NaN', 'Number',
    'Object', 'Promise', 'Set', 'String', 'Symbol', 'Uint8Array', 'Uint16Array', 'Uint32Array', 'globalThis', 'undefined',
    // the browser
    'AbortController', 'Element', 'Event', 'HTMLInputElement', 'MessageChannel', 'PerformanceObserver', 'clearTimeout', 'console', 'document', 'fetch',
    'navigator', 'performance', 'requestAnimationFrame', 'screen', 'setInterval', 'setTimeout', 'window',
]);

export function moduleFiles(dir) {
    return readdirSync(dir, { recursive: true })
        .filter((name) => name.endsWith('.js'))
        .sort()
        .map((name) => path.join(dir, name));
}

// The names a module uses without declaring or importing them, other than the browser's: [{ name, line }].
export function undeclaredNames(source) {
    const ast = parse(source, { ecmaVersion: 2022, sourceType: 'module', locations: true, ranges: true });
    const scopes = analyze(ast, { ecmaVersion: 2022, sourceType: 'module' });
    return scopes.globalScope.through
        .filter((ref) => !BROWSER_GLOBALS.has(ref.identifier.name))
        .map((ref) => ({ name: ref.identifier.name, line: ref.identifier.loc.start.line }));
}

export function checkModules(dir) {
    const problems = [];
    for (const file of moduleFiles(dir)) {
        for (const { name, line } of undeclaredNames(readFileSync(file, 'utf8')))
            problems.push(`${path.relative(ROOT, file)}:${line}: ${name} is neither declared nor imported`);
    }
    return problems;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const problems = checkModules(path.resolve(process.argv[2] || path.join(ROOT, 'web/game')));
    for (const p of problems) console.error(p);
    if (problems.length) process.exit(1);
    console.log('check-page-modules: every name is declared, imported or the browser\'s');
}
