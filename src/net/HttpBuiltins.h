// The HTTP builtins of game code: http_get, http_get_file, http_post_string,
// http_request and the cross-origin setting's getter and setter.
#pragma once

// Offers them to the file module's registration, which fixes their order.
void InitHttpFunctions();
