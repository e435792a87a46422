// The gif_* builtins: thin adapters over the GIF recordings. A recording's
// file is assembled into a grow buffer made at gif_open; gif_save writes it
// to a file and deletes it, gif_save_buffer hands it to the game. Frames of
// surfaces are added by graphics (gif_add_surface), which owns them.
#include "image/GifBuiltins.h"

#include "core/BuiltinArgs.h"
#include "data/BufferTable.h"
#include "image/GifRecord.h"
#include "script/RuntimeError.h"

#include <cstdint>

namespace {

constexpr int32_t kBufferSize = 16384;

int32_t BufferOf(void* user) { return int32_t(reinterpret_cast<intptr_t>(user)); }

// The recording's output: appended at the buffer's position.
int32_t GIF_WriteToBuffer(void* user, const uint8_t* bytes, int32_t count)
{
    return Buffer_WriteArrayByIndex(BufferOf(user), bytes, count) == BUFFER_OK ? count : 0;
}

// Finishes the recording into its buffer; the buffer, or -1 when the id is
// bad or the file could not be written (the buffer is then deleted).
int32_t FinishIntoBuffer(int32_t id)
{
    void* user = nullptr;
    if (!Gif_Exists(id)) return -1;
    const bool written = Gif_Finish(id, &user);
    if (written) return BufferOf(user);
    Buffer_Destroy(BufferOf(user));
    return -1;
}

KILN_BUILTIN(gif_open)
{
    Result_SetReal(result, -1);
    if (argc < 2) {
        RuntimeError("gif_open: must specify dimensions for gif");
        return;
    }
    BuiltinArgs a(argc, args, 2);
    const int32_t buffer = Buffer_Create(kBufferSize, BUFFER_GROW, 1);
    if (buffer < 0) return;
    const int32_t id = Gif_Open(a.Int(0), a.Int(1), argc >= 3, argc >= 3 ? a.Uint32(2) : 0, GIF_WriteToBuffer,
                                reinterpret_cast<void*>(intptr_t(buffer)));
    // A recording that could not be made leaves no buffer behind.
    if (id < 0) {
        Buffer_Destroy(buffer);
        return;
    }
    Result_SetReal(result, id);
}

KILN_BUILTIN(gif_save)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t buffer = FinishIntoBuffer(a.Int(0));
    Result_SetReal(result, buffer < 0 ? -1 : 0);
    if (buffer < 0) return;
    {
        BufferHold b(Buffer_Get(buffer));
        if (b) b->Save(a.Text(1), 0, -1);
    }
    Buffer_Destroy(buffer);
}

KILN_BUILTIN(gif_save_buffer)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, FinishIntoBuffer(a.Int(0)));
}

const BuiltinRow kGifBuiltins[] = {
    {"gif_save", gif_save, 2},
    {"gif_save_buffer", gif_save_buffer, 1},
    {"gif_open", gif_open, -1},
};

}  // namespace

void InitGifFunctions() { Builtin_AddRows(kGifBuiltins); }
