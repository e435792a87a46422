// Base64 in the standard alphabet with '=' padding, no line breaks: the codec
// behind the buffer and secure-map encodings, the WebSocket accept key and
// the base64 builtins. The caller supplies every buffer; nothing allocates.
#pragma once
#include <cstdint>

// Bytes needed for the encoding of `count` bytes, terminator included.
int64_t Base64_EncodedSize(int32_t count);

// Writes the encoding of `count` bytes at `out` (which holds
// Base64_EncodedSize(count) bytes), followed by a terminating zero.
void Base64_Encode(const uint8_t* bytes, int32_t count, char* out);

// The number of bytes Base64_Decode makes from the text when the text is
// well formed; never fewer than it makes from any text.
int32_t Base64_DecodedLength(const char* text);

// Decodes the zero-terminated text into `out` of `size` bytes. Decoding
// stops at the first '=' and at the first character outside the alphabet;
// bytes that do not fit are dropped. With `terminate`, at most size - 1 bytes
// are written and a zero byte follows them. Returns the bytes written, the
// terminator not counted.
int32_t Base64_Decode(const char* text, int32_t size, uint8_t* out, bool terminate);
