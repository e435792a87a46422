// The frames of a WebSocket server's connections (type 6): reading them out
// of what a connection received, and building the server's own (never
// masked, each message one final frame).
#pragma once
#include <cstdint>

class vtSocket;

// The next message of the run [*start, *end) of bytes the connection
// received: true with the message in *data, *length and *text (start moves
// past it); false when the run holds no further message. A connection that
// is not a WebSocket server's, or that has not upgraded yet, gets the whole
// run as one message. Pings are answered and pongs skipped on the way; a
// close frame, an unknown opcode or a frame past the size limit ends the
// run (WebSocketServer.cpp says what each does).
bool WebSocket_ParseFrame(vtSocket* connection, uint8_t** start, uint8_t** end, const uint8_t** data,
                          int64_t* length, bool* text);

// Writes the final text or binary frame of the payload into the buffer:
// true when built. When *size is smaller than the frame, *size becomes the
// frame's size and nothing is written.
bool WebSocket_BuildFrameHeader(uint8_t* buffer, int64_t* size, const uint8_t* payload, int64_t length, bool text);
