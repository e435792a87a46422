// The timeline_* builtins: thin adapters over the timeline table and CTimeLine.
#pragma once

// Registers the timeline_* builtins in their table order.
void InitTimeLineFunctions();
