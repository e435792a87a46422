// The JSON builtins of game code: json_encode, json_decode, json_stringify
// and json_parse.
#pragma once

// Offers them to the file module's registration, which fixes their order.
void InitJsonFunctions();
