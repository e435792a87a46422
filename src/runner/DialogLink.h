// What the dialog and high-score builtins of the input module reach through
// the runner: the window's caption, the high-score table and text drawing.
#pragma once

// Hands them to the input module (start-up).
void DialogLink_Install();
