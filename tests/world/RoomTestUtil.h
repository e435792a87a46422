// Rooms read from game data files made in memory, and a room fixture that
// plugs in the runtime's chunk readers and puts the game-wide switches back.
#pragma once
#include "world/ObjectTestUtil.h"

#include "core/GameRules.h"
#include "datafile/ChunkWriters.h"
#include "datafile/RoomWriter.h"
#include "datafile/SequenceWriters.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceLoad.h"
#include "world/RoomTable.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "script/Code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A game of these rooms (header format 17, newer rules unless the header says otherwise).
// With codeEntries above 0 the game carries a code chunk of that many
// (empty) entries, so that code objects are made for the code ids; with
// sequences, a sequence chunk of them.
inline std::vector<uint8_t> RoomGame(const std::vector<std::optional<datafile::RoomRecord>>& rooms,
                                     datafile::Header header = {}, int codeEntries = 0,
                                     const std::vector<std::optional<datafile::SequenceRecord>>& sequences = {})
{
    datafile::DataFile df;
    if (header.roomOrder.empty() && header.formatVersion >= 8)
        for (size_t i = 0; i < rooms.size(); ++i)
            header.roomOrder.push_back(static_cast<uint32_t>(i));
    datafile::WriteHeader(df, header);
    if (codeEntries > 0) {
        std::vector<datafile::CodeEntry> code;
        for (int i = 0; i < codeEntries; ++i)
            code.push_back({"ksn_RoomCC_" + std::to_string(i), {}});
        datafile::WriteCode(df, code);
    }
    if (!sequences.empty()) datafile::WriteSequences(df, sequences);
    datafile::WriteRooms(df, rooms);
    return df.Build();
}

// A header of an older format version: below 8 the room order shares its
// count with the major version, so one room in the order means older rules.
inline datafile::Header OlderHeader(uint8_t formatVersion)
{
    datafile::Header h;
    h.formatVersion = formatVersion;
    h.majorVersion = 1;
    h.roomOrder = {0};
    return h;
}

class RoomFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameFile_RegisterChunkReaders();
        m_newerRules = g_NewerRules;
    }
    void TearDown() override
    {
        m_game.reset();
        Sequence_Table() = SequenceTable{};
        g_NewerRules = m_newerRules;
        // Every reader plugged in would otherwise stay for the tests after
        // this one, whose loads would then reset tables they filled by hand.
        GameFile_ClearChunkReaders();
    }

    // The sequence table with a sequence in the slot of each id (the
    // collector owns them), so that a room's sequence list finds them.
    void HaveSequences(std::initializer_list<int32_t> ids)
    {
        int32_t slots = 0;
        for (int32_t id : ids)
            slots = std::max(slots, id + 1);
        m_sequences.assign(size_t(slots), nullptr);
        for (int32_t id : ids)
            m_sequences[size_t(id)] = new CSequence();
        Sequence_Table() = {slots, slots, m_sequences.data()};
        // Games without a sequence chunk keep this table through the load.
        GameFile_RegisterChunkReader("SEQN", Sequence_Load, nullptr);
    }

    // Loads the image as the runner does; the rooms live until the next Load
    // or the end of the test.
    bool Load(std::vector<uint8_t> image)
    {
        m_game.reset();
        m_game = std::make_unique<LoadedGame>(std::move(image));
        return m_game->loaded;
    }
    LoadedGame& Game() { return *m_game; }

    // The u32 at a file offset of the loaded image.
    uint32_t LoadedU32(uint64_t offset) const { return m_game->U32At(offset); }
    // The file offset of a pointer into the loaded image.
    uint64_t OffsetOf(const void* p) const { return static_cast<const uint8_t*>(p) - m_game->data(); }

private:
    std::unique_ptr<LoadedGame> m_game;
    std::vector<CSequence*> m_sequences;
    bool m_newerRules = false;
};
