// The layer builtins' registration: every row at its fixed table position
// with its argument count; rows whose handler has not been built answer
// that they are not available.
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include "core/BuiltinArgs.h"
#include "world/LayerBuiltins.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LayerBuiltinsTest, RowsStandInTheirFixedOrder)
{
    Function_Free();
    InitLayerFunctions();
    ASSERT_EQ(Function_Count(), 183);
    struct Row {
        int index;
        const char* name;
        int argc;
    };
    const Row rows[] = {
        {0, "layer_get_id", 1},
        {3, "layer_create", 2},
        {52, "layer_background_sprite", 2},
        {53, "layer_background_change", 2},
        {89, "instance_activate_layer", 1},
        {99, "tilemap_set_at_pixel", 4},
        {100, "tileset_get_texture", 1},
        {118, "draw_tile", 5},
        {135, "layer_tile_create", 8},
        {156, "layer_sequence_create", 4},
        {182, "sequence_instance_exists", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(Function_Row(row.index)->name, row.name);
        EXPECT_EQ(Function_Row(row.index)->argc, row.argc);
    }
    for (int i = 0; i < 183; ++i)
        EXPECT_EQ(Function_Row(i)->handler, Builtin_NotAvailable) << Function_Row(i)->name;
    EXPECT_EQ(testsupport::ErrorOf([] {
                  RValue arg = RValue_Real(0);
                  RValue r = testsupport::CallByName("layer_get_id", 1, &arg);
                  RValue_Free(&r);
              }),
              "layer_get_id() is not available yet");
    Function_Free();
}

}  // namespace
