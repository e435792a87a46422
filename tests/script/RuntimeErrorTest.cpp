/*
 * RuntimeError is checked by the tests below. It throws a VTKSNException whose value is an object
 * holding the message, the innermost script, its line and a stack trace, unless a
 * RuntimeErrorSuppressor is in scope, which only records the error. Messages are cut to 1023
 * characters, and RuntimeError_Text prints its text literally. TErrStreamConsole is checked for
 * how it grows. Death tests cover how ReportUnhandledException prints a report between two rules
 * and picks the exit code: 1 by default, or the value a game handler returns.
 */
#include "script/RuntimeError.h"
#include "ScriptTestUtil.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/ErrStreamConsole.h"
#include "script/NativeCode.h"
#include "script/Variable.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using scripttest::ErrorOf;

namespace {

// Looks the name up in the variable name table and then among the object's own members; object
// must hold an object.
const RValue* Member(const RValue& object, const char* name)
{
    return object.obj->FindOwnMember(Variable_FindName(name));
}

TEST(RuntimeErrorTest, SuppressedRecordsThrownRaises)
{
    // pending is cleared first, so the check after the throw shows that a thrown error leaves it
    // unset.
    g_RuntimeErrorState.pending = false;
    EXPECT_THROW(RuntimeError("value %d is wrong", 5), VTKSNException);
    EXPECT_FALSE(g_RuntimeErrorState.pending);  // left as it was
    {
        // While quiet lives, RuntimeError returns instead of throwing and ErrorOccurred reports
        // it; once the scope ends, both suppressed and pending read false.
        RuntimeErrorSuppressor quiet;
        RuntimeError("ignored");
        EXPECT_TRUE(quiet.ErrorOccurred());
    }
    EXPECT_FALSE(g_RuntimeErrorState.suppressed);
    EXPECT_FALSE(g_RuntimeErrorState.pending);
}

TEST(RuntimeErrorTest, TheExceptionCarriesMessageScriptAndStack)
{
    ScriptFrameScope outer("ksn_Script_outer", 12);
    ScriptFrameScope inner("draw_text", -1);
    try {
        RuntimeError("bad %s", "thing");
        FAIL() << "no exception";
    } catch (const VTKSNException& e) {
        EXPECT_STREQ(e.what(), "bad thing");
        const RValue& v = e.Value();
        ASSERT_EQ(v.kind, KIND_OBJECT);
        EXPECT_STREQ(v.obj->className, "VTKSNException");
        ASSERT_NE(v.obj->prototype, nullptr);
        EXPECT_STREQ(v.obj->prototype->className, "[[VTKSNException]]");
        EXPECT_STREQ(RValue_GetCString(Member(v, "script")), "draw_text");
        // The innermost frame has line -1, so the exception's line is 0.
        EXPECT_EQ(Member(v, "line")->val, 0);
        const RValue* trace = Member(v, "stacktrace");
        ASSERT_EQ(trace->kind, KIND_ARRAY);
        // The trace lists frames from the innermost outward, one string per frame.
        ASSERT_EQ(trace->arr->length, 2);
        EXPECT_STREQ(RValue_GetCString(&trace->arr->items[0]), "draw_text");
        EXPECT_STREQ(RValue_GetCString(&trace->arr->items[1]), "ksn_Script_outer (line 12)");
        EXPECT_STREQ(RValue_GetCString(Member(v, "longMessage")), "bad thing");
    }
}

// The exception's script and line come from the innermost frame: its line
// when compiled code stored one, 0 when the frame has none.
TEST(RuntimeErrorTest, TheExceptionLineIsTheInnermostFramesLine)
{
    struct Case {
        const char* name;
        int32_t frameLine;
        double line;
    };
    // A stored 41 stays 41, a stored 0 stays 0, and -1, a frame without a line, becomes 0.
    for (Case c : {Case{"ksn_Script_walk", 41, 41}, Case{"ksn_Script_first", 0, 0}, Case{"draw_text", -1, 0}}) {
        ScriptFrameScope outer("ksn_Script_outer", 7);
        ScriptFrameScope inner(c.name, c.frameLine);
        try {
            RuntimeError("bad");
            ADD_FAILURE() << "no exception";
        } catch (const VTKSNException& e) {
            EXPECT_STREQ(RValue_GetCString(Member(e.Value(), "script")), c.name);
            EXPECT_EQ(Member(e.Value(), "line")->val, c.line) << c.name;
        }
    }
    // Outside any game code the line is unknown.
    try {
        RuntimeError("bad");
    } catch (const VTKSNException& e) {
        EXPECT_STREQ(RValue_GetCString(Member(e.Value(), "script")), "unknown");
        EXPECT_EQ(Member(e.Value(), "line")->val, 0);
    }
}

TEST(RuntimeErrorTest, MessagesAreCutAndNeverReadAsFormats)
{
    std::string longText(3000, 'x');
    std::string error = ErrorOf([&] { RuntimeError("%s", longText.c_str()); });
    // The 3000-character text comes back cut to 1023 characters.
    EXPECT_EQ(error.size(), 1023u);
    // The percent signs come back unchanged, because RuntimeError_Text takes its text as is and
    // not as a format.
    EXPECT_EQ(ErrorOf([] { RuntimeError_Text("100% %s %n"); }), "100% %s %n");
    EXPECT_EQ(ErrorOf([&] { RuntimeError_Text(longText.c_str()); }).size(), 1023u);
}

TEST(ErrStreamConsoleTest, GrowsByTheTextPlusAKilobyte)
{
    TErrStreamConsole console;
    // Ten chunks of 10000 make 100000, which fits in 102400; the eleventh needs 110000, so
    // capacity grows by that chunk plus 1024, to 113424.
    EXPECT_EQ(console.Capacity(), 102400);
    std::string chunk(10000, 'a');
    for (int i = 0; i < 10; ++i)
        console.Output("%s", chunk.c_str());
    EXPECT_EQ(console.Capacity(), 102400);
    console.Output("%s", chunk.c_str());
    EXPECT_EQ(console.Capacity(), 102400 + 10000 + 1024);
    EXPECT_EQ(std::string(console.GetText()).size(), 110000u);
}

void ThrowAndReport()
{
    StderrConsole console;
    // The report is written through g_OutputConsole, so pointing it at a stderr console lets
    // EXPECT_EXIT match the printed text.
    g_OutputConsole = &console;
    ScriptFrameScope frame("ksn_Script_boom", 3);
    try {
        RuntimeError("it broke");
    } catch (const VTKSNException& e) {
        ReportUnhandledException(e.Value());
    }
}

TEST(UnhandledExceptionDeathTest, ReportBetweenTwoRulesAndExitCodeOne)
{
    const std::string rule(92, '#');
    // The third argument is a regular expression, which is why the parentheses around the line are
    // escaped.
    EXPECT_EXIT(testsupport::ExitAsTheRunEnds(ThrowAndReport), ::testing::ExitedWithCode(1),
                "ERROR!!! :: " + rule + "\nit broke\n" + rule + "\nksn_Script_boom \\(line 3\\)\n");
}

TEST(UnhandledExceptionDeathTest, AThrownValueIsReportedByItsText)
{
    EXPECT_EXIT(testsupport::ExitAsTheRunEnds([] {
                    StderrConsole console;
                    g_OutputConsole = &console;
                    // A thrown value that is not an exception object is reported by its text, here
                    // "5".
                    ReportUnhandledException(RValue_Real(5));
                }),
        ::testing::ExitedWithCode(1), "ERROR!!! :: 5\n");
}

void HandlerReturningThree(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Returns 3 only for a single argument equal to 7, otherwise 4; exit code 3 shows the handler
    // got the thrown value and its result became the exit code.
    result = RValue_Real(argc == 1 && args[0].val == 7 ? 3 : 4);
}

TEST(UnhandledExceptionDeathTest, TheGameHandlerDecidesTheExitCode)
{
    EXPECT_EXIT(testsupport::ExitAsTheRunEnds([] {
                    CScriptRef* handler = JS_CreateNativeFunction(HandlerReturningThree, 1);
                    g_RuntimeErrorState.unhandledExceptionHandler = RValue_Object(handler);
                    ReportUnhandledException(RValue_Real(7));
                }),
        ::testing::ExitedWithCode(3), "");
}

// The handler itself raises, so the report shows the handler's message and the exit code stays 1.
void HandlerThatFails(RValue&, CInstance*, CInstance*, int, RValue*) { RuntimeError("the handler broke too"); }

TEST(UnhandledExceptionDeathTest, AFailingHandlerHasItsOwnErrorReported)
{
    const std::string rule(92, '#');
    EXPECT_EXIT(testsupport::ExitAsTheRunEnds([] {
                    StderrConsole console;
                    g_OutputConsole = &console;
                    g_RuntimeErrorState.unhandledExceptionHandler = RValue_Object(JS_CreateNativeFunction(HandlerThatFails, 1));
                    ReportUnhandledException(RValue_Real(7));
                }),
        ::testing::ExitedWithCode(1), "ERROR!!! :: " + rule + "\nthe handler broke too\n" + rule + "\n");
}

}  // namespace
