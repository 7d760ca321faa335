// Stand-in for the highscore client until it lands: without a server a reached tier passes
// without an entry. The client's own section sorts after this one and takes its place.

function openHighscoreForm() {
    hsPending = false;
}
