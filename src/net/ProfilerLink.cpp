/*
 * Writes the profiler's totals, call tree and samples into a debugger reply buffer, one typed
 * number at a time through WriteNumber. It then resets the counters, so the next reply covers only
 * the frames since this one. A null reply writes nothing and resets nothing.
 */
#include "net/ProfilerLink.h"

#include "core/ProfilerState.h"
#include "core/RValue.h"
#include "data/Buffer.h"

#include <cstdint>
#include <vector>

namespace {

void WriteNumber(IBuffer* reply, int32_t type, double value)
{
    // Every value, counts included, is wrapped as a real RValue and written with the type the
    // caller names.
    const RValue number = RValue_Real(value);
    reply->Write(type, &number);
}

// Microseconds to milliseconds: 2500 becomes 2.5.
double Milliseconds(int64_t micros) { return static_cast<double>(micros) / 1000.0; }

// The samples as the buffer holds every value: 4 bytes each, little-endian.
void WriteSamples(IBuffer* reply, const std::vector<int32_t>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Sample 0x01020304 gives the bytes 04 03 02 01; a negative sample keeps its
        // two's-complement bits through the cast.
        const auto word = static_cast<uint32_t>(samples[i]);
        for (size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    // An empty sample list writes no array, only the flag of 1 before it.
    if (!bytes.empty()) reply->WriteArray(BUFFER_U8, bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

namespace Profiler {

void SendToDebugger(IBuffer* reply)
{
    if (reply == nullptr) return;
    ProfilerState& p = g_Profiler;
    if (p.inFrame || p.frameCount < 1) {
        WriteNumber(reply, BUFFER_S32, 0);
        return;
    }
    WriteNumber(reply, BUFFER_S32, p.frameCount);
    WriteNumber(reply, BUFFER_F32, Milliseconds(p.totalFrameTime));
    WriteNumber(reply, BUFFER_F32, Milliseconds(p.totalStepTime));
    WriteNumber(reply, BUFFER_F32, Milliseconds(p.totalFrameToFrame));
    WriteNumber(reply, BUFFER_S32, static_cast<double>(p.nodes.size()));
    if (p.nodes.size() > 1) {
        for (const ProfilerNode& node : p.nodes) {
            // The key is packed as id plus kind × 100000: id 42 of kind 3 is sent as 300042.
            WriteNumber(reply, BUFFER_U32, Profiler_KeyId(node.key) + Profiler_KeyKind(node.key) * 100000u);
            WriteNumber(reply, BUFFER_U32, static_cast<uint32_t>(node.calls));
            WriteNumber(reply, BUFFER_U32, static_cast<uint32_t>(node.totalTime));
            WriteNumber(reply, BUFFER_S32, node.firstChild);
            WriteNumber(reply, BUFFER_S32, node.nextSibling);
        }
    }
    if (p.sampleMode) {
        WriteNumber(reply, BUFFER_U32, 1);
        WriteSamples(reply, p.samples);
    } else {
        WriteNumber(reply, BUFFER_U32, 0);
    }
    ResetCounters();
}

}  // namespace Profiler
