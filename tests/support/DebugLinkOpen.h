// Opens the debugger link for a test: the game's debug server on a free
// loopback port and the test's IDE connected to it.
#pragma once
#include "support/DebugClient.h"

#include "runner/DebugSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace debugtest {

// The game's debug server made and an IDE connected to it, the game's side
// pumped by the frame's update: null (and a failed check) when either fails.
inline std::unique_ptr<Client> OpenLink()
{
    const int32_t port = Debug_CreateServer(0);
    EXPECT_GT(port, 0);
    auto ide = std::make_unique<Client>([] { Debug_Update(); });
    if (port <= 0 || !ide->Connect(port)) return nullptr;
    ide->Pump(5);
    EXPECT_TRUE(Debug_IsConnected());
    return ide;
}

}  // namespace debugtest
