// Releases of strings made on threads other than the main one.
//
// The main thread (the one that loaded the runtime, which runs the game)
// counts strings up and down without atomic steps. Another thread (the
// collector thread clearing swept objects, an extension's thread clearing a
// map) frees a string it holds alone at once; one that others hold too is
// left for the main thread, which makes those releases once a frame and when
// the collector hands its work back.
#pragma once

// Makes the releases that other threads left; nothing on any other thread.
void String_ReleaseDeferred();
// Makes at most `most` of them (the collector's drain, a piece per look at
// its clock); true when none is left. Nothing on any other thread.
bool String_ReleaseSomeDeferred(int most);
