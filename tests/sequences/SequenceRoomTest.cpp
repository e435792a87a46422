// A room's sequence list, read with the room: a "Sequence" layer holding one
// element for each listed id that names a sequence of the sequence table.
#include "world/RoomTestUtil.h"

#include "world/LayerManager.h"
#include "datafile/SequenceWriters.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"

#include <vector>

namespace {

class SequenceRoomTest : public RoomFixture {
protected:
    void TearDown() override
    {
        CSequenceManager::FreeAll();
        RoomFixture::TearDown();
    }

    // The sequence ids of the elements on the room's "Sequence" layer; -2
    // marks a room without one.
    std::vector<int32_t> Placed(const std::vector<int32_t>& list,
                                const std::vector<std::optional<datafile::SequenceRecord>>& sequences = {})
    {
        datafile::RoomRecord r;
        r.sequences = list;
        EXPECT_TRUE(Load(RoomGame({r}, {}, 0, sequences)));
        CLayer* layer = CLayerManager::GetLayerFromName(Room_Data(0), "Sequence");
        if (layer == nullptr) return {-2};
        std::vector<int32_t> ids;
        for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
            const auto* element = static_cast<const CLayerSequenceElement*>(e);
            EXPECT_EQ(element->sequenceInstance, -1) << "made without its instance";
            EXPECT_EQ(element->x, 0.0f);
            EXPECT_EQ(element->y, 0.0f);
            ids.push_back(element->sequence);
        }
        return ids;
    }
};

TEST_F(SequenceRoomTest, TheListPlacesTheSequencesOfTheTable)
{
    EXPECT_EQ(Placed({3, 2, 99, -1}), std::vector<int32_t>{}) << "an empty table: the layer alone";
    EXPECT_EQ(Placed({}), std::vector<int32_t>{-2}) << "an empty list makes no layer";

    const std::vector<std::optional<datafile::SequenceRecord>> three = {std::nullopt, datafile::SequenceRecord{},
                                                                         datafile::SequenceRecord{}};
    EXPECT_EQ(Placed({3, 2, 99, -1}, three), std::vector<int32_t>{2}) << "only ids of the table";
    EXPECT_EQ(Placed({2, 0, 2}, three), (std::vector<int32_t>{2, 0, 2})) << "an empty record is a sequence too";
}

}  // namespace
