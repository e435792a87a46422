// The builtin variables game code reads and writes by slot: the registry's
// own rows, filled in slot order over the modules that own the state. The
// per-instance section (x, alarm, path_speed, phy_rotation ...) comes first,
// then the global one (argument0, room, view_xview, mouse_x, current_hour
// ...), closed by the platform module's operating-system variables.
#pragma once

// The 89 per-instance variables.
void Variable_BuiltIn_InitInstance();
// Records the instance/global boundary, then registers the global variables,
// the operating-system ones last.
void Variable_BuiltIn_InitGlobals();
// The room, legacy background and view families of the global section, in
// their place between program_directory and mouse_x (called by InitGlobals).
void Variable_BuiltIn_InitRoomGlobals();
// Every section in order, after the registry was cleared.
void Variable_BuiltIn_RegisterAll();
