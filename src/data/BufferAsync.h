// Asynchronous buffer saves and loads: each is queued, alone or with others
// in a named group, and performed as one request of the async request list
// on its next drain; its completion reaches every instance as the Async
// event Save-Load with async_load {"id", "status", "error"}.
//
// A save copies its bytes when it is queued, so later changes to the buffer
// do not reach the file. A load raises the buffer's use count until its
// event, so that the buffer cannot be deleted under it.
#pragma once
#include "core/RValue.h"

#include <cstdint>

// The Async sub-type of the completion event.
constexpr int32_t ASYNC_SAVE_LOAD_EVENT = 72;

// buffer_save_async / buffer_load_async: the request id, or -1 while a group
// is open (the entry waits for the group's end) or when refused.
int32_t BufferAsync_Queue(bool isSave, int32_t buffer, const char* name, int32_t offset, int32_t size);
// buffer_async_group_begin / _end / _option.
void BufferAsync_GroupBegin(const char* name);
int32_t BufferAsync_GroupEnd();
int32_t BufferAsync_GroupOption(const char* option, const RValue* value);

// Drops what is pending and closes the group (game end).
void BufferAsync_Reset();
