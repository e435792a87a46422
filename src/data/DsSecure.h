// Secure map saves: a map, with everything nested in it, kept as text that
// only the machine that wrote it reads back. The text is an 80-digit header
// derived from the machine identifier followed by the base64 form of the
// map's JSON text and its terminating zero. It binds the data to the machine;
// it is no encryption and no integrity check (every machine without a
// readable identifier shares one header).
#pragma once
#include <cstdint>

// Writes the map (a dead id writes "{ }") to the file's save-area mapping.
// Whether the write succeeded is not reported.
void DsSecure_Save(int32_t mapId, const char* file);
// A new map from the file's save-area mapping; -1 when the file is missing,
// shorter than the header, written elsewhere or not a map's JSON.
int32_t DsSecure_Load(const char* file);
// Writes the same text at the buffer's position: the write's result (0, a
// negative buffer code, or -1 after "Illegal Buffer Index %d").
int32_t DsSecure_SaveBuffer(int32_t mapId, int32_t buffer);
// A new map from the text at the buffer's position, which moves past what
// was read; -1 (no error) for a bad buffer id or data as for DsSecure_Load.
int32_t DsSecure_LoadBuffer(int32_t buffer);
