// Build settings of the page: tools/build-page.mjs puts each setting in place of its quoted
// placeholder '@NAME@' (see PAGE_SETTINGS there).
export const PAGE_SETTINGS = {
    // Where the highscore client sends its requests.
    highscoreApi: '@HIGHSCORE_API@',
};
