// A layer's begin and end scripts and its effect keep their objects alive
// through the layer's collector proxy, until the layer goes.
#include "support/GCTestWorld.h"

#include "core/GC.h"
#include "core/ScriptRef.h"
#include "world/LayerManager.h"
#include "world/Room.h"

#include <gtest/gtest.h>

namespace {
namespace layer_collector_test {

class LayerCollectorTest : public gctest::GCWorldTest {};

TEST_F(LayerCollectorTest, TheLayerHoldsItsScriptsAndEffectUntilItGoes)
{
    CRoom room;
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "glow");
    auto* method = new CScriptRef(0, KIND_UNSET);
    VTObjectBase* effect = gctest::NewStruct();
    CWeakRef* methodRef = gctest::Watch(method);
    CWeakRef* effectRef = gctest::Watch(effect);
    layer->SetEndScript(RValue_Object(method));
    layer->SetEffect(RValue_Object(effect));
    ASSERT_NE(layer->gcProxy, nullptr);
    EXPECT_TRUE(layer->HasEndScript()) << "a method object is a script";
    EXPECT_FALSE(layer->HasBeginScript());

    GC_CollectAll();
    GC_CollectAll();
    EXPECT_NE(methodRef->target, nullptr);
    EXPECT_NE(effectRef->target, nullptr);

    CLayerManager::RemoveLayer(&room, layer->id);
    GC_CollectAll();
    EXPECT_EQ(methodRef->target, nullptr);
    EXPECT_EQ(effectRef->target, nullptr);
}

}  // namespace layer_collector_test
}  // namespace
