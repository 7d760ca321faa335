// The page's HUD elements that several parts of the game write to. Their markup is in page.html.

export const viewport = document.getElementById('viewport');
export const creditsEl = document.getElementById('credits');
export const throwCountEl = document.getElementById('throwCount');
export const resultBanner = document.getElementById('resultBanner');
export const prostBanner = document.getElementById('prostBanner');
export const swingMeter = document.getElementById('swingMeter');
export const swingFill = document.getElementById('swingFill');
export const sweetspot = document.getElementById('sweetspot');
export const fsBtn = document.getElementById('fsBtn');
export const frameEl = document.querySelector('.frame');
