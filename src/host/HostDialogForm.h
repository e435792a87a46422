// The dialog windows of our own that the window system's provider shows where
// the machine has no dialog to offer: a line of text, a login and a file
// name, laid out in dialog units (4 to a character's width, 8 to a line) as
// the desktop's dialog templates are, drawn in software into a window of
// their own. One modeless form at a time; a modal one runs its own loop.
#pragma once
#include "host/HostDialog.h"

union SDL_Event;

// Each false when no window could be made.
bool HostDialogForm_RunModal(const HostDialogRequest& request, HostDialogAnswer* answer);
bool HostDialogForm_PickFile(const HostFileDialogRequest& request, HostDialogAnswer* answer);
bool HostDialogForm_Open(const HostDialogRequest& request);
void HostDialogForm_Close();
// The modeless form's answer once the player gave it.
bool HostDialogForm_Answered(HostDialogAnswer* answer);
// True when the event was the modeless form's.
bool HostDialogForm_HandleEvent(const SDL_Event& event);
