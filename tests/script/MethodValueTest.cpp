// Method values made by compiled code (Method_Create), bound and unbound,
// called through Method_Call, and the locals struct of bytecode calls.
#include "ScriptTestUtil.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Method.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <memory>

using scripttest::LinkScope;
using scripttest::ScriptImage;

namespace {
namespace method_value_test {

// Written by every native function here and never reset, so each test reads them right after its
// own call.
VTObjectBase* g_seenSelf = nullptr;
int g_seenArgc = -1;

// Stores self and argc, and returns argc as a real, so callers can check the count passed through
// Method_Call.
RValue& Remember(CInstance* self, CInstance*, RValue& result, int argc, RValue**)
{
    g_seenSelf = AsObject(self);
    g_seenArgc = argc;
    result = RValue_Real(argc);
    return result;
}

// Same behaviour as Remember, but a distinct address. Method_Create can then tell it apart as the
// entry of the constructor script.
RValue& Construct(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    return Remember(self, other, result, argc, args);
}

// Not the compiled entry of any script.
RValue& Loose(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    return Remember(self, other, result, argc, args);
}

// A pooled struct with no members, used as a self or a bound target.
VTObjectBase* NewStruct() { return VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

class MethodValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script preparation makes the function prototype, with members
        // named through this test's name tables: it must not outlive the test.
        m_savedPrototype = g_ScriptRefState.functionPrototype;
        // Links each native function to its script name for the scripts loaded below.
        link = std::make_unique<LinkScope>(std::vector<NativeCodeEntry>{
            {"ksn_Script_Remember", reinterpret_cast<void (*)()>(&Remember), nullptr},
            {"ksn_Script_Construct", reinterpret_cast<void (*)()>(&Construct), nullptr},
        });
        image = std::make_unique<ScriptImage>(
            std::vector<ScriptImage::Entry>{{"ksn_Script_Remember", 0}, {"ksn_Script_Construct", 0x80000001u}});
        ASSERT_TRUE(image->Load());
        ASSERT_TRUE(Script_Prepare());
    }
    void TearDown() override
    {
        // Scripts are freed before the prototype is put back, so nothing from this test's tables
        // stays reachable from the function prototype.
        Script_Free();
        g_ScriptRefState.functionPrototype = m_savedPrototype;
    }

    std::unique_ptr<LinkScope> link;
    std::unique_ptr<ScriptImage> image;
    VTObjectBase* m_savedPrototype = nullptr;
};

TEST_F(MethodValueTest, MethodsOfScriptFunctionsTakeTheScriptsStatics)
{
    RValue value = RValue_Undefined();
    // Method_Create finds the script whose compiled entry is Remember and takes that script's
    // static struct as prototypeForNew. A null self leaves it unbound.
    CScriptRef* method = Method_Create(&value, Remember, nullptr);
    ASSERT_TRUE(JS_IsCallable(&value));
    EXPECT_EQ(method->compiledFunction, &Remember);
    ASSERT_NE(method->prototypeForNew, nullptr);
    EXPECT_EQ(method->prototypeForNew, Script_Data(0)->staticStruct);
    EXPECT_STREQ(method->prototypeForNew->className, "ksn_Script_Remember");
    EXPECT_EQ(method->flags & OBJFLAG_CONSTRUCTOR, 0u);
    EXPECT_EQ(method->boundSelf.Kind(), KIND_UNSET);

    // A second method of the same script shares its statics.
    RValue again = RValue_Undefined();
    // The statics belong to the script, not the method, so two methods of one script point at the
    // same struct.
    EXPECT_EQ(Method_Create(&again, Remember, nullptr)->prototypeForNew, method->prototypeForNew);

    RValue constructor = RValue_Undefined();
    EXPECT_NE(Method_Create(&constructor, Construct, nullptr)->flags & OBJFLAG_CONSTRUCTOR, 0u);

    // A function of no script still makes a working method, without statics.
    RValue loose = RValue_Undefined();
    // No script has Loose as its entry, so there is no static struct to take. The method still
    // calls Loose.
    CScriptRef* looseMethod = Method_Create(&loose, Loose, nullptr);
    EXPECT_EQ(looseMethod->prototypeForNew, nullptr);
    RValue result = RValue_Undefined();
    Method_Call(nullptr, nullptr, result, 0, loose, nullptr);
    EXPECT_EQ(g_seenArgc, 0);
}

TEST_F(MethodValueTest, BoundAndUnboundMethods)
{
    VTObjectBase* bound = NewStruct();
    VTObjectBase* caller = NewStruct();
    RValue boundValue = RValue_Undefined();
    // A non-null self is stored as an object in boundSelf.
    CScriptRef* method = Method_Create(&boundValue, Remember, bound);
    EXPECT_EQ(method->boundSelf.Kind(), KIND_OBJECT);
    EXPECT_EQ(method->boundSelf.obj, bound);
    RValue unboundValue = RValue_Undefined();
    Method_Create(&unboundValue, Remember, nullptr);

    RValue two = RValue_Real(2);
    RValue three = RValue_Real(3);
    RValue* args[] = {&two, &three};
    // The -5 is overwritten by Remember's result, the argc of 2.
    RValue result = RValue_Real(-5);
    Method_Call(AsInstance(caller), nullptr, result, 2, boundValue, args);
    EXPECT_EQ(g_seenSelf, bound);  // whatever self the caller passed
    EXPECT_EQ(g_seenArgc, 2);
    EXPECT_EQ(result.val, 2);
    // Passing argc 1 makes the call see only the first of the two arguments.
    Method_Call(AsInstance(caller), nullptr, result, 1, unboundValue, args);
    EXPECT_EQ(g_seenSelf, caller);
    EXPECT_EQ(g_seenArgc, 1);
}

TEST_F(MethodValueTest, LocalsStructs)
{
    // The count given is the struct's slot count; a new locals struct has no scope link.
    VTObjectBase* locals = Locals_Create(6);
    EXPECT_STREQ(locals->className, "Locals");
    EXPECT_EQ(locals->objectKind, OBJECT_KIND_STRUCT);
    EXPECT_EQ(locals->scopeLink, nullptr);
    EXPECT_EQ(locals->slotCount, 6);
}

}  // namespace method_value_test
}  // namespace
