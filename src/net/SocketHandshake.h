// The connection handshake's fixed words, shared by every program that has
// to talk to a framed server or client of this system: the server greets
// with an 18-byte text, the client answers with 16 bytes {word 1, word 2,
// 16, any}, the server replies with 12 bytes {word 3, word 4, 12}. The
// words differ from each other and from the frame markers, so that no
// answer or reply reads as a frame. A refused client gets the goodbye text.
#pragma once
#include <cstdint>

constexpr char kHandshakeGreeting[] = "KilnNet/handshake";  // 17 characters and the zero byte
constexpr int32_t kHandshakeGreetingSize = 18;
constexpr uint32_t kHandshakeWord1 = 0x314E4C4Bu;  // "KLN1"
constexpr uint32_t kHandshakeWord2 = 0x324E4C4Bu;  // "KLN2"
constexpr uint32_t kHandshakeWord3 = 0x334E4C4Bu;  // "KLN3"
constexpr uint32_t kHandshakeWord4 = 0x344E4C4Bu;  // "KLN4"
constexpr int32_t kHandshakeAnswerSize = 16;
constexpr int32_t kHandshakeReplySize = 12;
constexpr char kHandshakeGoodbye[] = "KN:BYE";
constexpr int32_t kHandshakeGoodbyeSize = 6;

static_assert(sizeof(kHandshakeGreeting) == kHandshakeGreetingSize);
