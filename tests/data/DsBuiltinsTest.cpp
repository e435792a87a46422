/*
 * Calls the container builtins (stacks, queues, lists, maps, priority queues and grids) by name,
 * as compiled code does, and checks their results, the runtime error texts they raise and the
 * console lines they print. The fixture registers the builtins once for the whole suite. It
 * switches grid checking back on after every test because one test turns it off. Small helpers
 * wrap one call into an error text, a number or a text. The tests expect ids to start at 0 in each
 * test, so each one relies on starting with empty container tables.
 */
#include "data/DsBuiltins.h"
#include "DsTestUtil.h"
#include "core/Array.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace dstest;

namespace {

class DsBuiltinsTest : public DsTest {
protected:
    // Runs once per suite. If ds_exists is already registered, InitDSFunctions is skipped, so the
    // functions are never registered a second time in the process.
    static void SetUpTestSuite()
    {
        int id = -1;
        if (!Function_Find("ds_exists", &id)) InitDSFunctions();
    }
    void TearDown() override
    {
        // Checking is restored before the base teardown, so the release mode set in
        // GridCellsCheckedAndInReleaseMode never carries into the next test, even when an
        // assertion ends that test early.
        DS_SetGridChecking(true);
        DsTest::TearDown();
    }

    // Calls a builtin by name as compiled code does; `error` receives the text
    // of the runtime error it raised ("" for none).
    Owned Call(const char* name, std::initializer_list<RValue> args, std::string* error = nullptr)
    {
        return CallNamed(name, std::vector<RValue>(args), error);
    }
    std::string ErrorFrom(const char* name, std::initializer_list<RValue> args)
    {
        std::string error;
        Call(name, args, &error);
        return error;
    }
    // Reads the val field without looking at the result's kind, so it is used only where the
    // result is a real.
    double Number(const char* name, std::initializer_list<RValue> args) { return Call(name, args)->val; }
    std::string Text(const char* name, std::initializer_list<RValue> args)
    {
        Owned r = Call(name, args);
        return TextOf(r.get());
    }
};

// Short form for a real argument, so argument lists read as rows of numbers.
RValue R(double d) { return RValue_Real(d); }

TEST_F(DsBuiltinsTest, RegistersEveryContainerBuiltinInOrder)
{
    int first = -1, last = -1, priority = -1, grid = -1;
    ASSERT_TRUE(Function_Find("ds_set_precision", &first));
    ASSERT_TRUE(Function_Find("ds_grid_sort", &last));
    ASSERT_TRUE(Function_Find("ds_priority_create", &priority));
    ASSERT_TRUE(Function_Find("ds_grid_create", &grid));
    // The two ends are inclusive, so 136 builtins are expected from ds_set_precision through
    // ds_grid_sort.
    EXPECT_EQ(last - first + 1, 136);
    EXPECT_LT(priority, grid);
    // The secure map saves sit between the map and priority queue families.
    int read = -1, secure = -1;
    ASSERT_TRUE(Function_Find("ds_map_read", &read));
    ASSERT_TRUE(Function_Find("ds_map_secure_save_buffer", &secure));
    // An offset of 4 means exactly three other builtins lie between ds_map_read and the secure
    // save, and the priority queue family starts right after it.
    EXPECT_EQ(secure, read + 4);
    EXPECT_EQ(priority, secure + 1);
    EXPECT_EQ(Function_Row(first)->argc, 1);
    int push = -1;
    ASSERT_TRUE(Function_Find("ds_stack_push", &push));
    // An argc of -1 goes with ds_stack_push taking any number of values, as AddingSeveralValues
    // shows.
    EXPECT_EQ(Function_Row(push)->argc, -1);
}

TEST_F(DsBuiltinsTest, IdsStartAtZeroAndAreReused)
{
    // Each kind has its own table, so a map and a list can both have id 0.
    EXPECT_EQ(Number("ds_map_create", {}), 0);
    EXPECT_EQ(Number("ds_list_create", {}), 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Number("ds_list_create", {}), i);
    Call("ds_list_destroy", {R(0)});
    // Destroying list 0 frees the lowest slot, and the next create takes it instead of id 4.
    EXPECT_EQ(Number("ds_list_create", {}), 0);
    // The argument sets the bucket count; a negative request such as -4 ends up as 1 bucket.
    EXPECT_EQ(Number("ds_map_create", {R(3)}), 1);
    EXPECT_EQ(DsMap_Get(1)->BucketCount(), 3);
    EXPECT_EQ(Number("ds_map_create", {R(-4)}), 2);
    EXPECT_EQ(DsMap_Get(2)->BucketCount(), 1);
}

TEST_F(DsBuiltinsTest, EveryBuiltinReportsADeadId)
{
    const char* withId[] = {
        "ds_stack_clear",
        "ds_stack_copy",
        "ds_stack_size",
        "ds_stack_empty",
        "ds_stack_push",
        "ds_stack_pop",
        "ds_stack_top",
        "ds_stack_write",
        "ds_stack_read",
        "ds_stack_destroy",
        "ds_queue_clear",
        "ds_queue_copy",
        "ds_queue_size",
        "ds_queue_empty",
        "ds_queue_enqueue",
        "ds_queue_dequeue",
        "ds_queue_head",
        "ds_queue_tail",
        "ds_queue_write",
        "ds_queue_read",
        "ds_queue_destroy",
        "ds_list_clear",
        "ds_list_copy",
        "ds_list_size",
        "ds_list_empty",
        "ds_list_add",
        "ds_list_insert",
        "ds_list_replace",
        "ds_list_delete",
        "ds_list_find_index",
        "ds_list_find_value",
        "ds_list_is_map",
        "ds_list_is_list",
        "ds_list_mark_as_list",
        "ds_list_mark_as_map",
        "ds_list_sort",
        "ds_list_shuffle",
        "ds_list_write",
        "ds_list_read",
        "ds_list_set",
        "ds_list_set_post",
        "ds_list_set_pre",
        "ds_map_clear",
        "ds_map_copy",
        "ds_map_size",
        "ds_map_empty",
        "ds_map_add",
        "ds_map_set",
        "ds_map_set_pre",
        "ds_map_set_post",
        "ds_map_add_list",
        "ds_map_add_map",
        "ds_map_replace",
        "ds_map_replace_list",
        "ds_map_replace_map",
        "ds_map_delete",
        "ds_map_exists",
        "ds_map_keys_to_array",
        "ds_map_values_to_array",
        "ds_map_find_value",
        "ds_map_is_map",
        "ds_map_is_list",
        "ds_map_find_previous",
        "ds_map_find_next",
        "ds_map_find_first",
        "ds_map_find_last",
        "ds_map_write",
        "ds_map_read",
        "ds_priority_destroy",
        "ds_priority_clear",
        "ds_priority_copy",
        "ds_priority_size",
        "ds_priority_empty",
        "ds_priority_add",
        "ds_priority_change_priority",
        "ds_priority_find_priority",
        "ds_priority_delete_value",
        "ds_priority_delete_min",
        "ds_priority_find_min",
        "ds_priority_delete_max",
        "ds_priority_find_max",
        "ds_priority_write",
        "ds_priority_read",
        "ds_grid_destroy",
        "ds_grid_copy",
        "ds_grid_resize",
        "ds_grid_width",
        "ds_grid_height",
        "ds_grid_clear",
        "ds_grid_set",
        "ds_grid_set_pre",
        "ds_grid_set_post",
        "ds_grid_add",
        "ds_grid_multiply",
        "ds_grid_set_region",
        "ds_grid_add_region",
        "ds_grid_multiply_region",
        "ds_grid_set_disk",
        "ds_grid_add_disk",
        "ds_grid_multiply_disk",
        "ds_grid_set_grid_region",
        "ds_grid_add_grid_region",
        "ds_grid_multiply_grid_region",
        "ds_grid_get",
        "ds_grid_get_sum",
        "ds_grid_get_max",
        "ds_grid_get_min",
        "ds_grid_get_mean",
        "ds_grid_get_disk_sum",
        "ds_grid_get_disk_max",
        "ds_grid_get_disk_min",
        "ds_grid_get_disk_mean",
        "ds_grid_value_exists",
        "ds_grid_value_x",
        "ds_grid_value_y",
        "ds_grid_value_disk_exists",
        "ds_grid_value_disk_x",
        "ds_grid_value_disk_y",
        "ds_grid_shuffle",
        "ds_grid_write",
        "ds_grid_read",
        "ds_grid_sort",
    };
    // A fixed text that is passed as the second argument of every read.
    Owned text = Str("2F01000000000000");
    for (const char* name : withId) {
        // No container has been created yet in this test, so id 0 for the destroys and 77 for the
        // rest are both dead.
        RValue dead = R(std::string(name).find("destroy") != std::string::npos ? 0 : 77);
        // Seven trailing 1s give every builtin enough arguments, so the expected error comes from
        // the id check and not from a missing argument.
        EXPECT_EQ(ErrorFrom(name, {dead, R(1), R(1), R(1), R(1), R(1), R(1), R(1)}), DS_ERROR_NO_INDEX) << name;
        // The reads take their text as the second argument.
        if (std::string(name).find("_read") != std::string::npos) {
            EXPECT_EQ(ErrorFrom(name, {dead, text.v}), DS_ERROR_NO_INDEX) << name;
        }
    }
    // Copies check the source too.
    int32_t stack = static_cast<int32_t>(Number("ds_stack_create", {}));
    // Stack 0 is live, so this error comes from the dead source id 9.
    EXPECT_EQ(ErrorFrom("ds_stack_copy", {R(stack), R(9)}), DS_ERROR_NO_INDEX);

    // Lists and maps: a free slot inside the table is no error.
    Call("ds_list_create", {});
    Call("ds_list_destroy", {R(0)});
    // List 0 was destroyed, but its slot is still inside the table, so destroying it again raises
    // nothing. An id equal to lists.used, one past the table, is reported.
    EXPECT_EQ(ErrorFrom("ds_list_destroy", {R(0)}), "");
    EXPECT_EQ(ErrorFrom("ds_list_destroy", {R(g_DsPoolState.lists.used)}), DS_ERROR_NO_INDEX);
    Call("ds_map_create", {});
    Call("ds_map_destroy", {R(0)});
    EXPECT_EQ(ErrorFrom("ds_map_destroy", {R(0)}), "");
    Call("ds_stack_destroy", {R(stack)});
    // Stacks behave unlike lists and maps: a second destroy of the same id is reported.
    EXPECT_EQ(ErrorFrom("ds_stack_destroy", {R(stack)}), DS_ERROR_NO_INDEX);

    // The starting result stays after the error.
    RuntimeErrorSuppressor quiet;
    // With errors suppressed, each call still fails its id check and returns the result it started
    // with: 0 for the size, add and width, -1 for mark_as_map, and the given 5 for set_pre.
    EXPECT_EQ(Number("ds_list_size", {R(99)}), 0);
    EXPECT_EQ(Number("ds_map_add", {R(99), R(1), R(1)}), 0);
    EXPECT_EQ(Number("ds_list_mark_as_map", {R(99), R(0)}), -1);
    EXPECT_EQ(Text("ds_map_set_pre", {R(99), R(1), R(5)}), "5");
    EXPECT_EQ(Number("ds_grid_width", {R(99)}), 0);
}

TEST_F(DsBuiltinsTest, ExistsAndPrecision)
{
    Call("ds_grid_create", {R(2), R(2)});
    EXPECT_EQ(Number("ds_exists", {R(0), R(DS_KIND_GRID)}), 1);
    EXPECT_EQ(Number("ds_exists", {R(0), R(DS_KIND_MAP)}), 0);
    // Both id 5 and kind 7 are unknown, so the answer is 0 rather than an error.
    EXPECT_EQ(Number("ds_exists", {R(5), R(7)}), 0);
    Call("ds_set_precision", {R(-0.5)});
    // A negative precision is stored as its magnitude: -0.5 becomes 0.5.
    EXPECT_EQ(g_DsPoolState.precision, 0.5);
}

TEST_F(DsBuiltinsTest, AddingSeveralValues)
{
    int32_t l = static_cast<int32_t>(Number("ds_list_create", {}));
    Owned s = Str("s");
    Call("ds_list_add", {R(l), R(1), s.v, R(3)});
    EXPECT_EQ(Number("ds_list_size", {R(l)}), 3);
    // With only the id, ds_list_add and ds_stack_push report DS_ERROR_NO_INDEX even though the id
    // is live, while ds_queue_enqueue accepts the bare id.
    EXPECT_EQ(ErrorFrom("ds_list_add", {R(l)}), DS_ERROR_NO_INDEX);
    int32_t st = static_cast<int32_t>(Number("ds_stack_create", {}));
    EXPECT_EQ(ErrorFrom("ds_stack_push", {R(st)}), DS_ERROR_NO_INDEX);
    Call("ds_stack_push", {R(st), R(1), R(2)});
    // The stack pops the last value pushed (2). The queue's tail is the last value enqueued, and
    // dequeue gives the first.
    EXPECT_EQ(Number("ds_stack_pop", {R(st)}), 2);
    int32_t q = static_cast<int32_t>(Number("ds_queue_create", {}));
    EXPECT_EQ(ErrorFrom("ds_queue_enqueue", {R(q)}), "");
    Call("ds_queue_enqueue", {R(q), R(1), R(2)});
    EXPECT_EQ(Number("ds_queue_tail", {R(q)}), 2);
    EXPECT_EQ(Number("ds_queue_dequeue", {R(q)}), 1);
    Call("ds_queue_dequeue", {R(q)});
    // Both values are gone, so dequeuing from the empty queue gives undefined.
    EXPECT_EQ(Text("ds_queue_dequeue", {R(q)}), "<undefined>");
}

TEST_F(DsBuiltinsTest, ListPositionsAndMarks)
{
    int32_t l = static_cast<int32_t>(Number("ds_list_create", {}));
    Call("ds_list_add", {R(l), R(4), R(5)});
    // The list holds [4, 5], so index 2 is past the end.
    EXPECT_EQ(Text("ds_list_find_value", {R(l), R(2)}), "<undefined>");
    EXPECT_EQ(Number("ds_list_mark_as_map", {R(l), R(2)}), -1);
    // Marking answers -1 for a missing index and the marked value (5) for a present one.
    EXPECT_EQ(Number("ds_list_mark_as_map", {R(l), R(1)}), 5);
    Owned isMap = Call("ds_list_is_map", {R(l), R(1)});
    EXPECT_EQ(isMap->kind, KIND_BOOL);
    EXPECT_EQ(isMap->val, 1);
    EXPECT_EQ(Number("ds_list_is_list", {R(l), R(1)}), 0);
    EXPECT_EQ(Text("ds_list_is_list", {R(l), R(9)}), "<undefined>");
    // Reads hand marked values out as plain numbers.
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(1)})->kind, KIND_REAL);
    // Setting index 4 on a two-element list grows it to five elements.
    Call("ds_list_set", {R(l), R(4), R(8)});
    EXPECT_EQ(Number("ds_list_size", {R(l)}), 5);
    // set_post returns the old value (8), and 0 for index 10 where there was none. set_pre returns
    // the new value (6).
    EXPECT_EQ(Number("ds_list_set_post", {R(l), R(4), R(9)}), 8);
    EXPECT_EQ(Number("ds_list_set_post", {R(l), R(10), R(9)}), 0);
    EXPECT_EQ(Number("ds_list_set_pre", {R(l), R(0), R(6)}), 6);

    ConsoleCapture console;
    Call("ds_list_set", {R(l), R(-2), R(1)});
    // A negative index in ds_list_set only prints a console line, whereas ds_list_set_pre raises
    // the runtime error with the DS_LIST prefix.
    EXPECT_EQ(console.output.Text(), "LIST " + std::to_string(l) + " index is negative (-2)\n");
    EXPECT_EQ(ErrorFrom("ds_list_set_pre", {R(l), R(-2), R(1)}), "DS_LIST index is negative (-2)\n");

    // A missing argument reads as a wrong kind, never past the arguments.
    EXPECT_EQ(
        ErrorFrom("ds_list_find_value", {R(l)}).rfind("ds_list_find_value argument 2 incorrect type (undefined)", 0),
        0u);
}

TEST_F(DsBuiltinsTest, NestedListsAndMapsInMaps)
{
    int32_t m = static_cast<int32_t>(Number("ds_map_create", {}));
    int32_t l = static_cast<int32_t>(Number("ds_list_create", {}));
    for (int i = 0; i < 4; ++i)
        Call("ds_list_create", {});
    Owned k = Str("k"), three = Str("3");
    EXPECT_EQ(Number("ds_map_add_list", {R(m), k.v, R(l)}), 1);
    // add_list answers 1 for a new key and 0 when the key is already present.
    EXPECT_EQ(Number("ds_map_add_list", {R(m), k.v, R(l)}), 0);
    EXPECT_EQ(Number("ds_map_is_list", {R(m), k.v}), 1);
    EXPECT_EQ(Number("ds_map_is_map", {R(m), k.v}), 0);
    Owned found = Call("ds_map_find_value", {R(m), k.v});
    EXPECT_EQ(found->kind, KIND_REAL);
    EXPECT_EQ(found->val, l);
    // The text "3" is refused even though list 3 exists.
    EXPECT_EQ(ErrorFrom("ds_map_add_list", {R(m), k.v, three.v}), "Invalid list index for value");
    EXPECT_EQ(ErrorFrom("ds_map_add_map", {R(m), k.v, R(40)}), "Invalid map index for value");
    EXPECT_EQ(ErrorFrom("ds_map_replace_map", {R(m), k.v, R(m)}), "Unable to use same map for replace");
    EXPECT_EQ(ErrorFrom("ds_map_replace_list", {R(m), k.v, R(40)}), "Invalid list index for value");

    int32_t inner = static_cast<int32_t>(Number("ds_map_create", {}));
    Owned j = Str("j");
    // replace_map answers the other way round from add: 0 when the key is new and 1 when it
    // replaces a value.
    EXPECT_EQ(Number("ds_map_replace_map", {R(m), j.v, R(inner)}), 0);
    EXPECT_EQ(Number("ds_map_replace_map", {R(m), j.v, R(inner)}), 1);
    EXPECT_EQ(Number("ds_map_is_map", {R(m), j.v}), 1);
    // Destroying the outer map destroys what it marks.
    Call("ds_map_destroy", {R(m)});
    EXPECT_EQ(Number("ds_exists", {R(l), R(DS_KIND_LIST)}), 0);
    EXPECT_EQ(Number("ds_exists", {R(inner), R(DS_KIND_MAP)}), 0);
}

TEST_F(DsBuiltinsTest, MapResultsAndWalks)
{
    int32_t m = static_cast<int32_t>(Number("ds_map_create", {}));
    Owned k = Str("k"), n = Str("n");
    EXPECT_EQ(Number("ds_map_add", {R(m), k.v, R(1)}), 1);
    EXPECT_EQ(Number("ds_map_add", {R(m), k.v, R(2)}), 0);
    EXPECT_EQ(Number("ds_map_replace", {R(m), n.v, R(4)}), 0);
    EXPECT_EQ(Number("ds_map_replace", {R(m), n.v, R(4)}), 1);
    EXPECT_EQ(Number("ds_map_set_post", {R(m), n.v, R(5)}), 4);
    Owned absent = Str("absent");
    // For a missing key, set_post returns the new value (5) and adds the key, as ds_map_exists
    // then confirms.
    EXPECT_EQ(Number("ds_map_set_post", {R(m), absent.v, R(5)}), 5);
    EXPECT_EQ(Number("ds_map_exists", {R(m), absent.v}), 1);
    Call("ds_map_delete", {R(m), absent.v});
    EXPECT_EQ(Number("ds_map_exists", {R(m), absent.v}), 0);
    // Only k and n are left after absent is deleted.
    EXPECT_EQ(Number("ds_map_size", {R(m)}), 2);

    int32_t e = static_cast<int32_t>(Number("ds_map_create", {}));
    EXPECT_EQ(Text("ds_map_keys_to_array", {R(e)}), "<undefined>");
    EXPECT_EQ(Text("ds_map_find_first", {R(e)}), "<undefined>");
    Owned a = Str("a"), b = Str("b");
    Call("ds_map_add", {R(e), a.v, R(10)});
    Call("ds_map_add", {R(e), b.v, R(20)});
    Owned start(RValue_Undefined());
    Array_CreateReals(&start.v, 2, 1.0, 2.0);
    // The keys are appended after the given array's two reals, giving length 4. They come in map
    // order, b before a, and values_to_array follows the same order (20 first).
    Owned keys = Call("ds_map_keys_to_array", {R(e), start.v});
    ASSERT_EQ(keys->Kind(), KIND_ARRAY);
    ASSERT_EQ(keys->arr->length, 4);
    EXPECT_EQ(TextOf(&keys->arr->items[2]), "b");
    EXPECT_EQ(TextOf(&keys->arr->items[3]), "a");
    Owned values = Call("ds_map_values_to_array", {R(e)});
    ASSERT_EQ(values->arr->length, 2);
    EXPECT_EQ(values->arr->items[0].val, 20);
    // A non-array second argument is refused with this exact error text.
    EXPECT_EQ(ErrorFrom("ds_map_keys_to_array", {R(e), R(7)}), "expected array got number\n");

    EXPECT_EQ(Text("ds_map_find_first", {R(e)}), "b");
    EXPECT_EQ(Text("ds_map_find_last", {R(e)}), "a");
    EXPECT_EQ(Text("ds_map_find_next", {R(e), b.v}), "a");
    EXPECT_EQ(Text("ds_map_find_next", {R(e), a.v}), "<undefined>");
    // The walk runs b then a, so a has no next and b has no previous.
    EXPECT_EQ(Text("ds_map_find_previous", {R(e), b.v}), "<undefined>");

    RValue vec3 = RValue_Undefined();
    vec3.kind = KIND_VEC3;
    EXPECT_EQ(ErrorFrom("ds_map_set", {R(e), vec3, R(1)}), "Illegal key type for ds_map");

    std::string text = TextOf(Call("ds_map_write", {R(e)}).get());
    int32_t back = static_cast<int32_t>(Number("ds_map_create", {}));
    Owned textValue = Str(text.c_str());
    // Reading the text written from e into a new map keeps its first key, b.
    Call("ds_map_read", {R(back), textValue.v, R(1)});
    EXPECT_EQ(Text("ds_map_find_first", {R(back)}), "b");
}

TEST_F(DsBuiltinsTest, PriorityQueueResults)
{
    int32_t p = static_cast<int32_t>(Number("ds_priority_create", {}));
    EXPECT_EQ(Call("ds_priority_delete_max", {R(p)})->kind, KIND_REAL);
    // Deleting from an empty queue gives a real 0, while find_max gives undefined.
    EXPECT_EQ(Number("ds_priority_delete_max", {R(p)}), 0);
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "<undefined>");
    Owned a = Str("a"), b = Str("b");
    Call("ds_priority_add", {R(p), a.v, R(1)});
    Call("ds_priority_add", {R(p), b.v, R(5)});
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "b");
    EXPECT_EQ(Number("ds_priority_find_priority", {R(p), a.v}), 1);
    EXPECT_EQ(Text("ds_priority_delete_min", {R(p)}), "a");
    std::string text = TextOf(Call("ds_priority_write", {R(p)}).get());
    int32_t q = static_cast<int32_t>(Number("ds_priority_create", {}));
    Owned t = Str(text.c_str());
    // Only b remains after delete_min takes a, so the copy read back holds one entry.
    Call("ds_priority_read", {R(q), t.v});
    EXPECT_EQ(Number("ds_priority_size", {R(q)}), 1);
}

TEST_F(DsBuiltinsTest, GridCellsCheckedAndInReleaseMode)
{
    int32_t g = static_cast<int32_t>(Number("ds_grid_create", {R(3), R(2)}));
    Call("ds_grid_set", {R(g), R(2), R(1), R(7)});
    EXPECT_EQ(Number("ds_grid_get", {R(g), R(2), R(1)}), 7);
    // set_post returns the old 7 and stores 8. set_pre returns the new 3 at (0,0).
    EXPECT_EQ(Number("ds_grid_set_post", {R(g), R(2), R(1), R(8)}), 7);
    EXPECT_EQ(Number("ds_grid_set_pre", {R(g), R(0), R(0), R(3)}), 3);

    ConsoleCapture console;
    // x 3 is outside the 3 x 2 grid, so the read gives undefined and prints the bounds line shown.
    EXPECT_EQ(Text("ds_grid_get", {R(g), R(3), R(0)}), "<undefined>");
    EXPECT_EQ(console.output.Text(),
              "Grid " + std::to_string(g) + ", index out of bounds writing [3,0] - size is [3,2]\n");
    EXPECT_EQ(Text("ds_grid_set_pre", {R(g), R(0), R(5), R(1)}), "<undefined>");

    // With checking off, in-range cells still work. Out-of-range cells and dead grids 55 and -1
    // print nothing, and the reads give undefined.
    DS_SetGridChecking(false);
    Call("ds_grid_set", {R(g), R(1), R(1), R(4)});
    EXPECT_EQ(Number("ds_grid_get", {R(g), R(1), R(1)}), 4);
    // Release mode reports nothing, yet never leaves the cells.
    console.output.lines.clear();
    EXPECT_EQ(Text("ds_grid_get", {R(g), R(100), R(100)}), "<undefined>");
    EXPECT_EQ(Text("ds_grid_get", {R(55), R(0), R(0)}), "<undefined>");
    Call("ds_grid_set", {R(g), R(-50), R(0), R(4)});
    Call("ds_grid_set", {R(-1), R(0), R(0), R(4)});
    EXPECT_EQ(console.output.Text(), "");
    DS_SetGridChecking(true);
    EXPECT_EQ(Text("ds_grid_get", {R(g), R(100), R(100)}), "<undefined>");
    EXPECT_NE(console.output.Text(), "");

    EXPECT_EQ(Number("ds_grid_width", {R(g)}), 3);
    // Without cells a grid is 0 x 0, whichever side was below 1.
    const int32_t flat = static_cast<int32_t>(Number("ds_grid_create", {R(1431655765), R(0)}));
    EXPECT_EQ(Number("ds_grid_width", {R(flat)}), 0);
    EXPECT_EQ(Number("ds_grid_height", {R(flat)}), 0);
    Call("ds_grid_resize", {R(flat), R(4), R(-2)});
    EXPECT_EQ(Number("ds_grid_width", {R(flat)}), 0);
    Call("ds_grid_resize", {R(flat), R(2), R(3)});
    EXPECT_EQ(Number("ds_grid_height", {R(flat)}), 3);
    Call("ds_grid_destroy", {R(flat)});
    // Corners are inclusive. Before the add, (0,0)=3, (1,1)=4 and (2,1)=8; adding 1 makes the six
    // cells 4, 1, 1 / 1, 5, 9, which sum to 21.
    Call("ds_grid_add_region", {R(g), R(0), R(0), R(2), R(1), R(1)});
    EXPECT_EQ(Number("ds_grid_get_sum", {R(g), R(0), R(0), R(2), R(1)}), 4 + 1 + 1 + 1 + 5 + 9);
    EXPECT_EQ(Number("ds_grid_value_x", {R(g), R(0), R(0), R(2), R(1), R(9)}), 2);
    // Radius 1 around (1,1) covers (1,0), (0,1), (1,1) and (2,1), whose largest value is 9.
    EXPECT_EQ(Number("ds_grid_get_disk_max", {R(g), R(1), R(1), R(1)}), 9);
    int32_t h = static_cast<int32_t>(Number("ds_grid_create", {R(1), R(1)}));
    // Copies g's single cell (2,1), which holds 9, into h at (0,0).
    Call("ds_grid_set_grid_region", {R(h), R(g), R(2), R(1), R(2), R(1), R(0), R(0)});
    EXPECT_EQ(Number("ds_grid_get", {R(h), R(0), R(0)}), 9);
    Call("ds_grid_sort", {R(g), R(0), R(0)});
    // Column 0 holds 4 over 1 before the sort, and a third argument of 0 leaves 4 on top.
    EXPECT_EQ(Number("ds_grid_get", {R(g), R(0), R(0)}), 4);
}

}  // namespace
