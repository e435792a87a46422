// The light builtins: defining, enabling and reading the eight lights and
// the ambient colour, and the lighting switch. Games of the newer rules only.
#pragma once

// Registers the rows in their table order (part of the "3D.." step).
void Light_AddFunctions();
