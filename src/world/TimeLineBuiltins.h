// The timeline_* builtins: thin adapters over the timeline table and CTimeLine.
#pragma once

// Registers the timeline_* builtins in their table order.
void InitTimeLineFunctions();
// Hands the handlers of the timeline rows of the resource builtins to their registration.
void TimeLine_ProvideResourceBuiltins();
