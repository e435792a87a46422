// Window events for runs of the harness.
#pragma once
#include "support/RunHarness.h"
#include "support/SdlEvents.h"

namespace windowtest {

using namespace sdlevents;

// A game of one empty room at the header's window size.
inline kiln::test::HarnessGame EmptyGame()
{
    kiln::test::HarnessGame game;
    game.rooms.emplace_back();
    return game;
}

}  // namespace windowtest
