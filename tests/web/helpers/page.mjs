// Page test harness: builds the page into a temp dir, serves it on loopback and opens it in Debian's
// Chromium (driven by playwright-core), with a stand-in for the plug-in's web-view interop object.
//
//   import { test, after } from 'node:test';
//   import { openPage, closeBrowser } from './helpers/page.mjs';
//   after(closeBrowser);                       // one browser per test file; this lets the process end
//
//   const game = await openPage({ savedState: '{"credits":40}', clock: true });
//   await game.page.click('#muteBtn');         // game.page is a Playwright Page
//   await game.events()                        // every event the page emitted: [{ id, payload }], in order
//   await game.events('state')                 // only those with this id
//   await game.clearEvents()
//   await game.hook('getState')                // calls window.__QUIRLO_TEST__.getState() in the page
//   await game.page.clock.runFor(1000)         // with clock: true, timers and frames run only when told
//   game.requests                              // every URL the page asked for, in order
//   game.errors / game.consoleErrors           // uncaught page errors / console errors (failed loads among them)
//   await game.close()
//   await withPage(options, async (game) => { ... })   // opens, runs, always closes
//
// openPage options (all optional):
//   savedState        the value under initialisationData.savedState[0] (default "", as a fresh plug-in gives)
//   initialisationData  replaces the whole initialisation data object (for missing keys and odd shapes)
//   juce: false       no window.__JUCE__ at all (the page opened outside the plug-in)
//   testHook: false   no window.__QUIRLO_TEST__ (the page as shipped exposes nothing)
//   viewport          { width, height }, default 940 x 588 (the editor's default web view)
//   colorScheme       'light' | 'dark'; reducedMotion: 'reduce'; hasTouch, isMobile, userAgent
//   dataTheme         sets data-theme on the root element before any script runs
//   clock: true       installs Playwright's clock, paused, before the page loads (or pass { time } for the start):
//                     timers and animation frames then run only by page.clock.runFor(ms)
//   block             list of URL globs answered with a network error (e.g. ['**/three.min.js'])
//   waitFor           a selector to wait for (attached) after load
//   beforeGoto(page)  async hook run after setup and before navigation
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildPage } from '../../../tools/build-page.mjs';

export const CHROMIUM = process.env.QUIRLO_CHROMIUM || '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
    '--no-sandbox',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-dev-shm-usage',
];

const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

let built = null;
let server = null;
let browser = null;

// The page as shipped plus the tests' hooks, which stay inert unless a test sets window.__QUIRLO_TEST__.
export const TEST_HOOKS_ENTRY = path.join(path.dirname(fileURLToPath(import.meta.url)), '../page-hooks/install.js');

// Builds once per test process into a temp dir that is removed when the process ends.
export async function builtPageDir() {
    if (!built) {
        const dir = mkdtempSync(path.join(tmpdir(), 'quirlo-page-'));
        process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
        built = buildPage(dir, { extraEntries: [TEST_HOOKS_ENTRY] }).then(() => dir);
    }
    return built;
}

// Serves the built page like the plug-in's resource provider: "/" is the page, files by name, else 404.
export async function pageOrigin() {
    if (!server) {
        const dir = await builtPageDir();
        server = createServer((req, res) => {
            const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
            const file = name === '/' ? 'index.html' : name.slice(1);
            if (file.includes('/') || file.includes('..')) return void res.writeHead(404).end();
            try {
                const body = readFileSync(path.join(dir, file));
                res.writeHead(200, { 'content-type': MIME[path.extname(file)] || 'application/octet-stream' });
                res.end(body);
            } catch {
                res.writeHead(404).end();
            }
        });
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
        server.unref();
    }
    return `http://127.0.0.1:${server.address().port}`;
}

export async function launchBrowser() {
    if (!browser) browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    return browser;
}

export async function closeBrowser() {
    if (browser) await browser.close();
    browser = null;
    if (server) server.close();
    server = null;
}

// Runs in the page before any of its scripts.
function installStandIns({ juce, testHook, initialisationData, dataTheme }) {
    window.__juceEvents = [];
    if (testHook) window.__QUIRLO_TEST__ = {};
    if (dataTheme) {
        // The parser's <html> replaces whatever root exists now; mark it as soon as it is there.
        const mark = new MutationObserver(() => {
            if (!document.documentElement) return;
            document.documentElement.setAttribute('data-theme', dataTheme);
            mark.disconnect();
        });
        mark.observe(document, { childList: true });
    }
    if (juce) {
        window.__JUCE__ = {
            backend: {
                emitEvent(id, payload) {
                    // A copy, as the real bridge serialises the payload when it is sent.
                    window.__juceEvents.push({ id, payload: JSON.parse(JSON.stringify(payload)) });
                },
            },
            initialisationData,
        };
    }
}

// For openPage's beforeGoto: WebGL names a GPU as its renderer, as on a machine that has one.
export function claimGpu(page) {
    return page.addInitScript(() => {
        const UNMASKED_RENDERER = 0x9246;
        for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
            const getParameter = proto.getParameter;
            proto.getParameter = function (name) {
                return name === UNMASKED_RENDERER ? 'Test GPU' : getParameter.call(this, name);
            };
        }
    });
}

export async function openPage(options = {}) {
    const origin = await pageOrigin();
    const b = await launchBrowser();
    const context = await b.newContext({
        viewport: options.viewport || { width: 940, height: 588 },
        colorScheme: options.colorScheme || 'light',
        reducedMotion: options.reducedMotion || 'no-preference',
        hasTouch: !!options.hasTouch,
        isMobile: !!options.isMobile,
        ...(options.userAgent ? { userAgent: options.userAgent } : {}),
    });
    const page = await context.newPage();
    const requests = [];
    const errors = [];
    const consoleErrors = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('pageerror', (e) => errors.push(String(e && e.stack ? e.stack : e)));
    page.on('console', (m) => {
        // The browser's own favicon probe is not the page's doing.
        if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) consoleErrors.push(m.text());
    });
    for (const glob of options.block || []) await page.route(glob, (route) => route.abort());
    await page.addInitScript(installStandIns, {
        juce: options.juce !== false,
        testHook: options.testHook !== false,
        initialisationData: options.initialisationData || { savedState: [options.savedState ?? ''] },
        dataTheme: options.dataTheme || null,
    });
    if (options.clock) {
        const start = (options.clock.time && new Date(options.clock.time).getTime()) || Date.now();
        await page.clock.install({ time: start });
        // Paused before the page exists, so nothing the page schedules can run behind the test's back.
        await page.clock.pauseAt(start + 60_000);
        // The page times input by the events' own stamps; on the faked clock an event is stamped
        // when the page first looks at it, as the faked performance.now() would have told.
        await page.addInitScript(() => {
            const stamps = new WeakMap();
            Object.defineProperty(Event.prototype, 'timeStamp', {
                configurable: true,
                get() {
                    if (!stamps.has(this)) stamps.set(this, performance.now());
                    return stamps.get(this);
                },
            });
        });
    }
    if (options.beforeGoto) await options.beforeGoto(page);
    await page.goto(`${origin}/`, { waitUntil: 'load' });
    // The tent is built in steps after the load; tests start on a standing scene.
    await page.waitForFunction(() => !document.querySelector('#viewport.building'), null, { polling: 50, timeout: 60000 });
    if (options.waitFor) await page.waitForSelector(options.waitFor, { state: 'attached' });

    return {
        page,
        context,
        origin,
        requests,
        errors,
        consoleErrors,
        events: (id) =>
            page.evaluate((wanted) => window.__juceEvents.filter((e) => !wanted || e.id === wanted), id || null),
        clearEvents: () => page.evaluate(() => void (window.__juceEvents.length = 0)),
        hook: (name, ...args) => page.evaluate(([n, a]) => window.__QUIRLO_TEST__[n](...a), [name, args]),
        close: () => context.close(),
    };
}

// Opens a page for the length of fn and closes it whatever happens.
export async function withPage(options, fn) {
    const game = await openPage(options);
    try {
        return await fn(game);
    } finally {
        await game.close();
    }
}
