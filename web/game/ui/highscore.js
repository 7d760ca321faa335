// The highscore client: the start-up list, the lists per tier, the entry form and the automatic
// entries once the player's name is known. Names and every other text from the server are other
// people's input and go into the page only as text.

import { PAGE_SETTINGS } from '../page-settings.js';
import { pendingTier, throwsAtWin } from '../play/referee.js';
import { TIER_STEP } from '../rules/rules.js';
import { credits } from './counters.js';

const HS_TIMEOUT_MS = 6000;
const HS_CRAWL_MIN_S = 16;
const HS_CRAWL_PER_ENTRY_S = 2.6;
const HS_CRAWL_SLACK_PX = 6; // a list that overhangs by no more than this stands still
const HS_CRAWL_OVERSHOOT_PX = 4;
const HS_REVEAL_DELAY_MS = 60;
const HS_FOCUS_REFIT_MS = [150, 450]; // an on-screen keyboard appears only after the focus
const HS_MIN_NAME_CHARS = 2;
const HS_UNREACHABLE = 'Die Bestenliste ist gerade nicht erreichbar.';

export const hsLayer = document.getElementById('hsLayer');
const hsPanel = hsLayer.querySelector('.hs-panel');
export const hsTitle = document.getElementById('hsTitle');
export const hsSub = document.getElementById('hsSub');
export const hsTiers = document.getElementById('hsTiers');
export const hsViewport = document.getElementById('hsViewport');
export const hsScroll = document.getElementById('hsScroll');
export const hsForm = document.getElementById('hsForm');
export const hsFirst = document.getElementById('hsFirst');
export const hsLast = document.getElementById('hsLast');
export const hsAddr = document.getElementById('hsAddr');
export const hsContest = document.getElementById('hsContest');
export const hsError = document.getElementById('hsError');
export const hsSubmit = document.getElementById('hsSubmit');
export const hsCancel = document.getElementById('hsCancel');
export const hsFoot = document.getElementById('hsFoot');

export let shownTier = TIER_STEP;
export let hsEntries = [];
export let hsTierList = [];
export let hsAvailable = false;
let hsRenderSerial = 0; // a list drawn again makes the frame callback of the earlier one stale
export let hsIdentity = null; // { firstname, lastname, address, contest } once entered or restored
// The press that hid a list is spent on it: it does not also start a throw.
let pressSpentOnList = false;

function tierLabel(tier) {
    return tier + ' Credits';
}

function throwWord(n) {
    return n === 1 ? ' Wurf' : ' Würfen';
}

function rowThrowsText(n) {
    return n + (n === 1 ? ' Wurf' : ' Würfe');
}

function hsFetch(opts) {
    if (typeof fetch !== 'function') return Promise.reject(new Error('no fetch'));
    const init = { method: opts.method || 'GET' };
    if (typeof AbortController === 'function') {
        const controller = new AbortController();
        init.signal = controller.signal;
        // Never cleared: aborting a request that has ended does nothing.
        setTimeout(() => controller.abort(), HS_TIMEOUT_MS);
    }
    if (opts.body !== undefined) {
        init.headers = { 'Content-Type': 'application/json' };
        init.body = JSON.stringify(opts.body);
    }
    return fetch(PAGE_SETTINGS.highscoreApi + (opts.query || ''), init).then((res) => {
        if (res.status < 200 || res.status > 299) return refusalOf(res);
        return res.json();
    });
}

// A refusal (the server stopping, nginx without a server) carries its reason in German in the body;
// a player is shown that reason, or a plain one when there is none, never a status code.
function refusalOf(res) {
    const reasonOf = (body) => (body && typeof body.error === 'string' && body.error) || HS_UNREACHABLE;
    return res.json().then(
        (body) => Promise.reject(new Error(reasonOf(body))),
        () => Promise.reject(new Error(HS_UNREACHABLE))
    );
}

function entriesOf(answer) {
    return Array.isArray(answer.entries) ? answer.entries : [];
}

function showListSub() {
    hsSub.textContent = 'Bestenliste ' + tierLabel(shownTier) + ' - wer sie mit den wenigsten Würfen schafft, steht oben.';
}

export function formShown() {
    return !hsForm.hidden;
}

function loadHighscoreAtStart() {
    hsFetch({ query: '?action=list&tier=' + TIER_STEP })
        .then((answer) => {
            if (!answer || answer.ok !== true) return;
            hsAvailable = true;
            shownTier = answer.tier || TIER_STEP;
            hsEntries = entriesOf(answer);
            showListSub();
            renderHighscore();
            showHighscoreLayer();
            loadTierList();
        })
        .catch(() => {});
}

export function showTier(tier) {
    hsFetch({ query: '?action=list&tier=' + tier })
        .then((answer) => {
            // A late answer must not draw a list over the entry form.
            if (!answer || answer.ok !== true || formShown()) return;
            shownTier = answer.tier || tier;
            hsEntries = entriesOf(answer);
            showListSub();
            renderTierButtons();
            renderHighscore();
        })
        .catch(() => {});
}

function loadTierList() {
    hsFetch({ query: '?action=tiers' })
        .then((answer) => {
            if (!answer || answer.ok !== true) return;
            hsTierList = Array.isArray(answer.tiers) ? answer.tiers : [];
            renderTierButtons();
        })
        .catch(() => {});
}

function renderTierButtons() {
    hsTiers.replaceChildren();
    if (hsTierList.length < 2) {
        hsTiers.hidden = true;
        return;
    }
    for (const tier of hsTierList) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'hs-tier-btn';
        if (tier === shownTier) button.classList.add('on');
        button.textContent = String(tier);
        button.addEventListener('click', () => showTier(tier));
        hsTiers.appendChild(button);
    }
    // The entry form keeps the row out of its way; it comes back with the list.
    hsTiers.hidden = formShown();
}

function stopCrawl() {
    hsScroll.style.animation = '';
    hsScroll.style.transform = '';
    hsScroll.style.removeProperty('--hs-shift');
}

function textPart(className, text) {
    const part = document.createElement('span');
    part.className = className;
    part.textContent = text;
    return part;
}

function renderHighscore(highlightId) {
    stopCrawl();
    hsScroll.replaceChildren();
    const serial = ++hsRenderSerial;
    if (!hsEntries.length) {
        const empty = document.createElement('div');
        empty.className = 'hs-empty';
        empty.textContent = 'Noch kein Eintrag - sei der Erste!';
        hsScroll.appendChild(empty);
        return;
    }
    let marked = null;
    for (const entry of hsEntries) {
        const row = document.createElement('div');
        row.className = 'hs-row';
        if (highlightId !== undefined && highlightId !== null && entry.id === highlightId) {
            row.classList.add('me');
            marked = row;
        }
        const name = (entry.firstname || '') + ' ' + (entry.lastname || '');
        row.append(textPart('hs-rank', entry.rank + '.'), textPart('hs-name', name), textPart('hs-throws', rowThrowsText(entry.throws)));
        hsScroll.appendChild(row);
    }
    // Heights are known only once the rows are laid out.
    requestAnimationFrame(() => {
        if (serial === hsRenderSerial) placeList(marked);
    });
}

function placeList(marked) {
    const over = hsScroll.offsetHeight - hsViewport.clientHeight;
    if (over <= HS_CRAWL_SLACK_PX) return;
    if (marked) {
        // The player's own row stands still about the middle of the window.
        const shift = marked.offsetTop - hsViewport.clientHeight / 2 + marked.offsetHeight;
        hsScroll.style.transform = 'translateY(' + -Math.min(over, Math.max(0, shift)) + 'px)';
        return;
    }
    const seconds = Math.max(HS_CRAWL_MIN_S, HS_CRAWL_PER_ENTRY_S * hsEntries.length);
    hsScroll.style.setProperty('--hs-shift', -(over + HS_CRAWL_OVERSHOOT_PX) + 'px');
    hsScroll.style.animation = 'hsCrawl ' + seconds + 's linear infinite alternate';
}

function showHighscoreLayer() {
    hsLayer.classList.add('show');
}

function hideHighscoreLayer() {
    hsLayer.classList.remove('show');
    stopCrawl();
}

// True when it hid the panel.
function dismissHighscoreOnce() {
    if (!hsLayer.classList.contains('show') || formShown()) return false;
    hideHighscoreLayer();
    return true;
}

function dismissByPress() {
    if (dismissHighscoreOnce()) pressSpentOnList = true;
}

// While the panel shows, and for the rest of the press that hid it, the table takes no throw.
export function highscoreHoldsPresses() {
    return hsLayer.classList.contains('show') || pressSpentOnList;
}

// For a restored game: names no longer than the form takes.
export function restoreIdentity(person) {
    hsIdentity = person;
}

function showListInsteadOfForm() {
    hsForm.hidden = true;
    hsViewport.hidden = false;
}

export function openHighscoreForm() {
    if (!hsAvailable) return;
    if (hsIdentity) {
        submitScore(hsIdentity, pendingTier);
        return;
    }
    hsTitle.textContent = tierLabel(pendingTier) + '!';
    hsSub.textContent = 'Geschafft in ' + throwsAtWin + throwWord(throwsAtWin) + ' - trag dich in die Bestenliste ein.';
    hsFoot.textContent = 'Angezeigt werden nur Vor- und Nachname';
    hsForm.hidden = false;
    hsViewport.hidden = true;
    hsTiers.hidden = true;
    stopCrawl();
    hsError.textContent = '';
    showHighscoreLayer();
}

function submitScore(person, tier, onError) {
    const body = {
        firstname: person.firstname,
        lastname: person.lastname,
        address: person.address || '',
        contest: !!person.contest,
        throws: throwsAtWin,
        credits,
        tier,
    };
    return hsFetch({ method: 'POST', body })
        .then((answer) => {
            if (!answer || answer.ok !== true) throw new Error((answer && answer.error) || 'Fehler');
            hsIdentity = person;
            shownTier = answer.tier || tier;
            hsEntries = entriesOf(answer);
            showListInsteadOfForm();
            hsTitle.textContent = tierLabel(shownTier);
            hsSub.textContent = 'Du stehst auf Platz ' + answer.rank + ' - mit ' + throwsAtWin + throwWord(throwsAtWin) + '.';
            hsFoot.textContent = 'Klick zum Weiterspielen';
            showHighscoreLayer();
            renderHighscore(answer.id);
            loadTierList();
        })
        .catch((err) => {
            if (onError) onError(err);
            else hideHighscoreLayer();
        });
}

function nameChars(text) {
    return Array.from(text).length;
}

function namesValid() {
    return nameChars(hsFirst.value.trim()) >= HS_MIN_NAME_CHARS && nameChars(hsLast.value.trim()) >= HS_MIN_NAME_CHARS;
}

// The complaint goes as soon as it no longer holds.
function clearErrorOnceValid() {
    if (hsError.textContent && !hsSubmit.disabled && namesValid()) hsError.textContent = '';
}

function sendForm() {
    if (hsSubmit.disabled) return;
    const person = {
        firstname: hsFirst.value.trim(),
        lastname: hsLast.value.trim(),
        address: hsAddr.value.trim(),
        contest: hsContest.checked,
    };
    if (!namesValid()) {
        hsError.textContent = 'Bitte Vor- und Nachnamen eintragen.';
        return;
    }
    hsError.textContent = '';
    hsSubmit.disabled = true;
    hsSubmit.textContent = 'Wird gesendet...';
    submitScore(person, pendingTier, (err) => {
        hsError.textContent = (err && err.message) || 'Eintrag fehlgeschlagen.';
    }).finally(() => {
        hsSubmit.disabled = false;
        hsSubmit.textContent = 'Eintragen';
    });
}

function cancelForm() {
    showListInsteadOfForm();
    renderTierButtons();
    hsTitle.textContent = 'Bestenliste';
    hsFoot.textContent = 'Klick zum Starten';
    hideHighscoreLayer();
}

// The part of the layer that an on-screen keyboard leaves visible.
function visibleStrip() {
    const layer = hsLayer.getBoundingClientRect();
    const vv = window.visualViewport;
    if (!vv) return { top: 0, height: layer.height, narrowed: false };
    const top = Math.max(0, vv.offsetTop - layer.top);
    const height = Math.max(0, Math.min(vv.height, layer.height - top));
    return { top, height, narrowed: height < layer.height - 40 };
}

export function fitPanelToKeyboard() {
    if (!hsLayer.classList.contains('show')) return;
    const strip = visibleStrip();
    if (strip.narrowed) {
        hsLayer.classList.add('kb');
        hsPanel.style.maxHeight = Math.round(Math.max(110, strip.height - 10)) + 'px';
        hsPanel.style.marginTop = Math.round(strip.top + 5) + 'px';
    } else {
        hsLayer.classList.remove('kb');
        hsPanel.style.maxHeight = '';
        hsPanel.style.marginTop = '';
    }
}

function revealActiveField() {
    const field = document.activeElement;
    if (!field || !hsForm.contains(field)) return;
    const before = field.previousElementSibling;
    const target = before && before.tagName === 'LABEL' ? before : field;
    hsForm.scrollTop += target.getBoundingClientRect().top - hsForm.getBoundingClientRect().top - 6;
}

function fitAndReveal() {
    fitPanelToKeyboard();
    setTimeout(revealActiveField, HS_REVEAL_DELAY_MS);
}

// A restart takes the form away: it was opened for a tier, throws and credits that are gone.
export function resetHighscoreForm() {
    if (formShown()) cancelForm();
}

export function setupHighscore() {
    hsSubmit.addEventListener('click', sendForm);
    hsCancel.addEventListener('click', cancelForm);
    hsForm.addEventListener('submit', (e) => e.preventDefault());
    hsForm.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && !e.isComposing && e.target instanceof HTMLInputElement && e.target.type === 'text') {
            e.preventDefault();
            sendForm();
        }
    });

    window.addEventListener('pointerdown', dismissByPress);
    window.addEventListener('keydown', dismissHighscoreOnce);
    // Capture: the release ends the press wherever it is let go, before anything else hears of it.
    window.addEventListener('pointerup', () => void (pressSpentOnList = false), true);
    window.addEventListener('pointercancel', () => void (pressSpentOnList = false), true);
    hsLayer.addEventListener('pointerdown', (e) => {
        if (formShown()) return;
        e.stopPropagation();
        if (!(e.target instanceof Element && e.target.closest('.hs-tier-btn'))) dismissByPress();
    });
    for (const field of [hsFirst, hsLast]) field.addEventListener('input', clearErrorOnceValid);

    if (window.visualViewport) {
        window.visualViewport.addEventListener('resize', fitAndReveal);
        window.visualViewport.addEventListener('scroll', fitAndReveal);
    }
    for (const field of [hsFirst, hsLast, hsAddr]) {
        field.addEventListener('focus', () => {
            for (const ms of HS_FOCUS_REFIT_MS) setTimeout(fitAndReveal, ms);
        });
    }
    loadHighscoreAtStart();
}
