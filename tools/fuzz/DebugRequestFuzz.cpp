// The debugger link's request reader over arbitrary bytes: the input is a
// request frame from its command word on (the marker, header size and total
// size are put before it), answered against a small game state of one
// container of each kind and one buffer. Code execution is switched off, so
// watch code (the IDE's own bytecode, which the link runs as it is) fails
// to evaluate instead of running.
#include "FuzzSupport.h"

#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "net/SocketFrames.h"
#include "runner/DebugInternal.h"
#include "runner/DebugSession.h"
#include "script/Code.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 4 || size > (1u << 20)) return 0;
    g_CodeState.executionEnabled = false;
    fuzz::RunWorld world(16);
    const RValue one = RValue_Real(1), two = RValue_Real(2);
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "text");
    auto* list = new CDS_List();
    auto* stack = new CDS_Stack();
    auto* queue = new CDS_Queue();
    auto* priority = new CDS_Priority();
    auto* map = new CDS_Map();
    for (const RValue* v : {&one, static_cast<const RValue*>(&text), &two}) {
        list->Add(v);
        stack->Push(v);
        queue->Enqueue(v);
        priority->Add(v, &one);
        map->Add(v, v);
    }
    DS_AddList(list);
    DS_AddStack(stack);
    DS_AddQueue(queue);
    DS_AddPriority(priority);
    DS_AddMap(map);
    DS_CreateGrid(3, 3);
    RValue_Free(&text);
    const int32_t buffer = Buffer_Create(3000, 1, 1);

    std::vector<uint8_t> frame(12 + size);
    Frame_WriteU32(frame.data(), kDebugFrameMarker);
    Frame_WriteU32(frame.data() + 4, uint32_t(kDebugFrameHeaderSize));
    Frame_WriteU32(frame.data() + 8, uint32_t(frame.size()));
    std::memcpy(frame.data() + 12, data, size);
    g_DebugSessionState.reply.clear();
    ProcessDebugPacket(nullptr, frame.data(), int32_t(frame.size()));
    const std::vector<uint8_t>& reply = g_DebugSessionState.reply;
    if (!reply.empty()) {
        uint32_t total;
        std::memcpy(&total, reply.data() + 4, 4);
        if (reply.size() < 8 || total != reply.size()) fuzz::Fail("debugrequest", "a reply whose size is not its bytes");
    }
    Buffer_Destroy(buffer);
    Debug_Shutdown();
    g_CodeState.executionEnabled = true;
    return 0;
}
