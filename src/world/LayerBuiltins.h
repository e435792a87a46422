// The layer, tile, tilemap and layer-sequence builtins: one registration
// list in a fixed order (their table ids follow it), whose handlers come from
// the modules that build them (the layers themselves, background elements,
// instances on layers, ...), gathered by name.
#pragma once

// Registers the 183 builtins in their fixed order; the last step of the
// builtin registration.
void InitLayerFunctions();

// What each module offers to the list (rows of BuiltinArgs.h).
void OfferLayerFunctions();
void OfferLayerBackgroundFunctions();
void OfferLayerInstanceFunctions();
void OfferLayerSpriteFunctions();
void OfferLayerTilemapFunctions();
void OfferLayerSequenceFunctions();

// sequence_instance_override_object, which the resource registration takes.
void OfferSequenceInstanceFunctions();
