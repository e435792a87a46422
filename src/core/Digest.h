// MD5 (RFC 1321), SHA-1 (RFC 3174) and the runtime's CRC-32. They take bytes
// and give raw digests; callers make the text forms.
#pragma once
#include <cstdint>

struct MD5_CTX {
    uint32_t count[2];  // bit count, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];  // filled by MD5Final
};
void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* bytes, uint32_t length);
void MD5Final(MD5_CTX* context);

struct SHA1Context {
    uint32_t intermediateHash[5];
    uint32_t lengthLow;  // message length in bits
    uint32_t lengthHigh;
    uint8_t messageBlock[64];
    int32_t messageBlockIndex;
    int32_t computed;
    int32_t corrupted;
};
void SHA1Reset(SHA1Context* context);
// Input after the result, or past 2^64 bits, marks the context corrupted.
void SHA1Input(SHA1Context* context, const void* bytes, uint32_t length);
// 1 with the digest in intermediateHash; 0 for a corrupted context.
int SHA1Result(SHA1Context* context);

// CRC-32 over the reflected polynomial 0xEDB88320, started at 0xFFFFFFFF and
// returned without the final inversion (the complement of the usual CRC-32).
uint32_t CRC32_Bytes(const void* bytes, uint64_t length);
// Of the text before its terminator; 0xFFFFFFFF for null.
uint32_t CRC32_String(const char* text);
// The table is built at compile time; start-up still calls this.
inline void CRC32_InitTable() {}
