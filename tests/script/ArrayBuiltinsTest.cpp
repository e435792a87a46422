// The array builtins as game code calls them: lengths, element access
// (also through a pointer to the variable that holds the array, as compiled
// code passes it), whole-array changes in place, sorting, comparison, and
// the exact error texts.
#include "script/ArrayBuiltins.h"
#include "MathTestUtil.h"
#include "core/Array.h"
#include "script/Method.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mathtest::Calls;
using mathtest::R;
using mathtest::Show;

namespace {

// Adds nothing to the fixture it derives from; each test only uses its setup and teardown.
class ArrayBuiltinsTest : public gctest::GCWorldTest {};

// Returns the kind as uint32_t, which is why every comparison below casts the KIND_ constant to
// uint32_t.
uint32_t KindOf(const RValue& v) { return v.Kind(); }

TEST_F(ArrayBuiltinsTest, LengthsNeverRaise)
{
    Calls c;
    RValue flat = c.Array({R(1), R(2)});
    RValue nested = c.Array({c.Array({R(1), R(2), R(3)}), R(4)});
    // A number given to array_length yields undefined, not 0.
    EXPECT_EQ(KindOf(c.Call("array_length", {R(5)})), static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_EQ(c.Real("array_length", {flat}), 2);
    EXPECT_EQ(c.Real("array_length_1d", {flat}), 2);
    // With a one-dimensional array, array_height_2d counts its elements: 2.
    EXPECT_EQ(c.Real("array_height_2d", {flat}), 2);
    EXPECT_EQ(c.Real("array_height_2d", {flat, R(0)}), 0);  // only with exactly one argument
    EXPECT_EQ(c.Real("array_height_2d", {c.S("x")}), 0);
    // The second argument picks a row: row 0 is the inner array of 3. Row 1 holds the number 4 and
    // gives 0, as do rows 2 and -1, which lie outside the array.
    EXPECT_EQ(c.Real("array_length_2d", {nested, R(0)}), 3);
    EXPECT_EQ(c.Real("array_length_2d", {nested, R(1)}), 0);
    EXPECT_EQ(c.Real("array_length_2d", {nested, R(2)}), 0);
    EXPECT_EQ(c.Real("array_length_2d", {nested, R(-1)}), 0);
    EXPECT_EQ(c.Real("array_length_2d", {R(5), R(0)}), 0);
}

TEST_F(ArrayBuiltinsTest, CreateInsertDeletePushPopResizeInPlace)
{
    Calls c;
    // A new array takes g_ArrayState.owner as its owner (checked below). The token is put back to
    // 0 afterwards so that later creations do not carry 77.
    g_ArrayState.owner = 77;
    RValue three = c.Call("array_create", {R(3)});
    // With no fill value, each element is the real 0.
    EXPECT_EQ(Show(three), "[ 0,0,0 ]");
    EXPECT_EQ(three.arr->items[1].Kind(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(three.arr->owner, 77);
    g_ArrayState.owner = 0;
    EXPECT_EQ(Show(c.Call("array_create", {R(0), c.S("x")})), "[  ]");
    EXPECT_EQ(Show(c.Call("array_create")), "[  ]");
    RValue x = c.S("x");
    // Both elements share x's string record. The count of 3 is x itself plus one reference per
    // element.
    RValue twice = c.Call("array_create", {R(2), x});
    EXPECT_EQ(twice.arr->items[0].str, x.str);
    EXPECT_EQ(twice.arr->items[1].str, x.str);
    EXPECT_EQ(x.str->refCount, 3);

    // Each case runs the named builtin on a fresh array built from start. The cases show growth
    // and clamping: array_set at index 3 of [1] pads with zeros; array_delete of 10 from index 1
    // stops at the end. Deleting at index 2 of a two-element array, equal to its length, changes
    // nothing, while index 3 is an error (see the error texts test). The string "true" sorts
    // ascending like the bool.
    struct Case {
        const char* name;
        std::vector<double> start;
        std::vector<RValue> rest;  // the arguments after the array
        std::string expected;
    } cases[] = {
        {"array_set", {1}, {R(3), R(9)}, "[ 1,0,0,9 ]"},
        {"array_insert", {1, 2, 3}, {R(1), c.S("a"), c.S("b")}, "[ 1,\"a\",\"b\",2,3 ]"},
        {"array_insert", {1}, {R(3), c.S("x")}, "[ 1,0,0,\"x\" ]"},
        {"array_insert", {1, 2}, {R(2), R(3)}, "[ 1,2,3 ]"},
        {"array_insert", {1, 2}, {R(0)}, "[ 1,2 ]"},
        {"array_delete", {1, 2, 3}, {R(1), R(10)}, "[ 1 ]"},
        {"array_delete", {1, 2, 3, 4}, {R(1), R(2)}, "[ 1,4 ]"},
        {"array_delete", {1, 2}, {R(2), R(1)}, "[ 1,2 ]"},
        {"array_delete", {1, 2}, {R(0), R(0)}, "[ 1,2 ]"},
        {"array_push", {}, {R(1), R(2)}, "[ 1,2 ]"},
        {"array_push", {5}, {}, "[ 5 ]"},
        {"array_resize", {1, 2, 3}, {R(5)}, "[ 1,2,3,0,0 ]"},
        {"array_resize", {1, 2, 3}, {R(1)}, "[ 1 ]"},
        {"array_resize", {1, 2, 3}, {R(0)}, "[  ]"},
        {"array_sort", {3, 1, 2}, {RValue_Bool(true)}, "[ 1,2,3 ]"},
        {"array_sort", {3, 1, 2}, {RValue_Bool(false)}, "[ 3,2,1 ]"},
        {"array_sort", {3, 1, 2}, {c.S("true")}, "[ 1,2,3 ]"},
    };
    for (const Case& k : cases) {
        std::vector<RValue> start;
        for (double d : k.start)
            start.push_back(R(d));
        // The array is built before other copies it, so the change made through the args reaches
        // the same record.
        RValue array = c.Array(start);
        // A second holder of the same record sees the change: nothing is copied.
        RValue other = array;
        std::vector<RValue> args{array};
        args.insert(args.end(), k.rest.begin(), k.rest.end());
        // The return value is ignored; the result is read through other.
        c.Call(k.name, args);
        EXPECT_EQ(Show(other), k.expected) << k.name;
    }

    RValue stack = c.Array({R(1), c.S("two")});
    // array_pop removes the last element and returns it.
    RValue popped = c.Call("array_pop", {stack});
    EXPECT_STREQ(RValue_GetCString(&popped), "two");
    EXPECT_EQ(Show(stack), "[ 1 ]");
    EXPECT_EQ(c.Real("array_pop", {stack}), 1);
    // Popping the now empty array gives undefined.
    EXPECT_EQ(KindOf(c.Call("array_pop", {stack})), static_cast<uint32_t>(KIND_UNDEFINED));
}

TEST_F(ArrayBuiltinsTest, CopyEqualsAndSortWithAMethod)
{
    Calls c;
    RValue d = c.Array({R(7), R(8), R(9)});
    RValue s = c.Array({R(1), R(2)});
    // The arguments are dest, dest index, source, source index and length.
    c.Call("array_copy", {d, R(0), s, R(0), R(3)});
    EXPECT_EQ(Show(d), "[ 1,2,9 ]");  // d[2] untouched: s has no third element
    // Copying within one array: from d = [1,2,9], elements 1..2 (2 and 9) land at 0..1, giving
    // [2,9,9].
    c.Call("array_copy", {d, R(0), d, R(1), R(2)});
    EXPECT_EQ(Show(d), "[ 2,9,9 ]");
    // Dest index 4 lies past the length of 3, so d grows with a 0 at index 3 before s[1] = 2 goes
    // to index 4.
    c.Call("array_copy", {d, R(4), s, R(1), R(1)});
    EXPECT_EQ(Show(d), "[ 2,9,9,0,2 ]");

    RValue a1 = c.Array({R(1), c.Array({R(2), R(3)})});
    RValue a2 = c.Array({R(1), c.Array({R(2), R(3)})});
    // Nested arrays are compared by content, not by record, and the answer is a bool.
    RValue equal = c.Call("array_equals", {a1, a2});
    EXPECT_EQ(equal.Kind(), static_cast<uint32_t>(KIND_BOOL));
    EXPECT_EQ(equal.val, 1);
    // 1 and 1.000001 count as equal: reals are compared within an epsilon.
    EXPECT_EQ(c.Call("array_equals", {c.Array({R(1)}), c.Array({R(1.000001)})}).val, 1);
    EXPECT_EQ(c.Call("array_equals", {c.Array({R(1)}), c.Array({R(1), R(2)})}).val, 0);
    EXPECT_EQ(c.Call("array_equals", {c.Array({c.S("a")}), c.Array({c.S("b")})}).val, 0);
    // An array holding itself compares to its twin without end.
    RValue self1 = c.Array({R(1)});
    RValue self2 = c.Array({R(1)});
    // Pushing an array into itself makes self1 = [1, self1].
    c.Call("array_push", {self1, self1});
    c.Call("array_push", {self2, self2});
    EXPECT_EQ(c.Call("array_equals", {self1, self2}).val, 1);

    // A method comparator returning b - a sorts descending.
    RValue method = c.Keep(RValue_Undefined());
    Method_Create(
        &method,
        [](CInstance*, CInstance*, RValue& result, int, RValue** args) -> RValue& {
            // A negative answer puts args[0] first. Here b - a is negative exactly when a > b, so
            // larger values lead.
            result = RValue_Real(args[1]->val - args[0]->val);
            return result;
        },
        nullptr);
    RValue numbers = c.Array({R(3), R(10), R(1), R(7), R(2)});
    // Given a method in place of a bool, array_sort uses it as the comparator.
    c.Call("array_sort", {numbers, method});
    EXPECT_EQ(Show(numbers), "[ 10,7,3,2,1 ]");
}

TEST_F(ArrayBuiltinsTest, ElementAccessFollowsAPointerToTheVariable)
{
    Calls c;
    RValue variable = c.Array({R(10), R(20)});
    // The builtins follow the pointer to the variable and work on the array it holds.
    RValue ref = RValue_Ptr(&variable);
    EXPECT_EQ(c.Real("array_get", {ref, R(1)}), 20);
    // Writing index 3 grows the variable's array to 4, padding with 0.
    c.Call("array_set", {ref, R(3), R(40)});
    EXPECT_EQ(Show(variable), "[ 10,20,0,40 ]");
    // The _pre form returns the new value (11). The _post form then returns the old one (11) while
    // writing 12.
    EXPECT_EQ(c.Real("array_set_pre", {ref, R(0), R(11)}), 11);
    EXPECT_EQ(c.Real("array_set_post", {ref, R(0), R(12)}), 11);
    EXPECT_EQ(Show(variable), "[ 12,20,0,40 ]");

    // The create flag hands out the element itself (made an array, grown to).
    RValue element = c.Call("array_get", {ref, R(5), RValue_Bool(true)});
    ASSERT_EQ(element.Kind(), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(element.ptr, &variable.arr->items[5]);
    EXPECT_EQ(variable.arr->length, 6);

    RValue grid = c.Array({c.Array({R(1), R(2), R(3)}), c.Array({R(4)})});
    RValue gridRef = RValue_Ptr(&grid);
    // grid[0][2] = 3.
    EXPECT_EQ(c.Real("array_get_2D", {gridRef, R(0), R(2)}), 3);
    // Row 1 is [4]; writing its index 2 grows it to [4,0,6].
    c.Call("array_set_2D", {gridRef, R(1), R(2), R(6)});
    // Here grid is passed directly, not through a pointer, and is still written. The _pre form
    // returns the new 5, so row 1 becomes [5,0,6].
    EXPECT_EQ(c.Real("array_set_2D_pre", {grid, R(1), R(0), R(5)}), 5);
    // The _post form returns the old grid[0][0], which is 1, and stores 9.
    EXPECT_EQ(c.Real("array_set_2D_post", {grid, R(0), R(0), R(9)}), 1);
    EXPECT_EQ(Show(grid), "[ [ 9,2,3 ],[ 5,0,6 ] ]");
    // An array value without a record: array_set_2D does nothing.
    RValue empty = RValue_Undefined();
    empty.kind = KIND_ARRAY;
    EXPECT_EQ(c.Error("array_set_2D", {empty, R(0), R(0), R(1)}), "");

    // The direct form: anything but an array is undefined, without an error.
    RValue out = c.Keep(RValue_Undefined());
    // The arguments are result, a pointer to the value, the index and the create flag. The pointer
    // is followed here too, giving element 1 = 20.
    DirectCall_ArrayGet(out, &ref, 1, false);
    EXPECT_EQ(out.val, 20);
    RValue number = R(3);
    DirectCall_ArrayGet(out, &number, 0, false);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
    // The range reported is 6 because the create-flag get above grew the array.
    EXPECT_EQ(testsupport::ErrorOf([&] { DirectCall_ArrayGet(out, &ref, 9, false); }),
              "array_get :: Index [9] out of range [6]");

    // The owner token is the array's own while it is written, and back after.
    g_ArrayState.owner = 5;
    // The call stores its argument as the owner token.
    c.Call("@@array_set_owner@@", {R(12345)});
    EXPECT_EQ(g_ArrayState.owner, 12345);
    g_ArrayState.owner = 0;
}

TEST_F(ArrayBuiltinsTest, ErrorTextsWithTheirMixedCapitals)
{
    Calls c;
    // arr is shared by many failing cases; the check after the loop shows none of them changed it.
    RValue arr = c.Array({R(1), R(2)});
    RValue grid = c.Array({c.Array({R(1), R(2), R(3)})});
    RValue flat = c.Array({R(1)});
    RValue five = R(5);
    RValue text = c.S("t");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"array_get", {five, R(0)}, "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_get", {text, R(0)}, "array_get :: argument 0 is not an array 1(00000001)"},
        {"array_get", {arr, R(5)}, "array_get :: Index [5] out of range [2]"},
        {"array_set", {arr, R(1)}, "array_set :: takes 3 arguments"},
        {"array_set", {five, R(0), R(1)}, "array_set :: argument 0 is not an array"},
        {"array_set", {arr, R(-1), R(0)}, "array_set :: variable Index [-1] out of range [2]"},
        {"array_set_pre", {arr, R(-1), R(0)}, "array_set_pre :: variable Index [-1] out of range [2]"},
        {"array_set_pre", {arr, R(0)}, "array_set_pre :: takes 3 arguments"},
        {"array_set_post", {arr, R(9), R(0)}, "array_set_post :: variable Index [9] out of range [2]"},
        {"array_get_2D", {grid, R(0)}, "array_get_2D :: takes 3 arguments"},
        {"array_get_2D", {five, R(0)}, "array_get_2D :: argument 0 is not an array"},
        {"array_get_2D", {five, R(0), R(0)}, "array_get_2D :: argument 0 is not an array"},
        {"array_get_2D", {flat, R(0), R(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {grid, R(0), R(9)}, "array_get_2d :: variable Index [9] out of range [3]"},
        {"array_get_2D", {grid, R(4), R(0)}, "array_get_2d :: variable Index [4] out of range [1]"},
        {"array_set_2D", {five, R(0), R(0)}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", {five, R(0), R(0), R(1)}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D", {flat, R(0), R(0), R(1)}, "array_set_2D :: first referenced entry is not an array"},
        {"array_set_2D", {grid, R(0), R(-1), R(1)}, "array_set_2d :: variable Index [-1] out of range [3]"},
        {"array_set_2D", {grid, R(-2), R(0), R(1)}, "array_set_2d :: variable Index [-2] out of range [1]"},
        {"array_set_2D_pre", {five, R(0), R(0)}, "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_pre", {grid, R(0), R(0)}, "array_set_2d_pre :: takes 4 arguments"},
        {"array_set_2D_pre", {flat, R(0), R(0), R(1)}, "array_set_2D_pre :: first referenced entry is not an array"},
        {"array_set_2D_post", {grid, R(0), R(7), R(1)}, "array_set_2d_post :: variable Index [7] out of range [3]"},
        {"array_set_2D_post", {flat, R(0), R(0), R(1)}, "array_set_2D_post :: first referenced entry is not an array"},
        {"array_equals", {arr}, "array_equals :: takes 2 arguments"},
        {"array_equals", {five, arr}, "array_equals :: argument 0 is not an array"},
        {"array_equals", {arr, five}, "array_equals :: argument 1 is not an array"},
        {"array_copy", {arr, R(0), arr, R(0)}, "array_copy :: takes 5 arguments"},
        {"array_copy", {arr, R(0), five, R(0), R(1)}, "array_copy :: argument 2 is not an array"},
        {"array_copy", {five, R(0), arr, R(0), R(1)}, "array_copy :: argument 0 is not an array"},
        {"array_resize", {five, R(1)}, "array_resize :: argument 0 is not an array"},
        {"array_resize", {arr, R(-1)}, "array_resize :: size cannot be negative"},
        {"array_push", {five, R(1)}, "array_push :: argument 0 is not an array"},
        {"array_pop", {five}, "array_pop :: argument 0 is not an array"},
        {"array_insert", {five, R(-1), R(1)}, "array_insert :: base index cannot be negative"},
        {"array_insert", {five, R(0), R(1)}, "array_insert :: argument 0 is not an array"},
        {"array_delete", {five, R(-1), R(1)}, "array_delete :: base index cannot be negative"},
        {"array_delete", {five, R(0), R(-1)}, "array_delete :: count delete cannot be negative"},
        {"array_delete", {five, R(0), R(1)}, "array_delete :: argument 0 is not an array"},
        {"array_delete", {arr, R(3), R(1)}, "array_delete :: index is not within the array bounds"},
        {"array_sort", {five, RValue_Bool(true)}, "array_sort :: argument 0 is not an array"},
    };
    // c.Error returns the text of the error the call raised.
    for (const Case& k : cases)
        EXPECT_EQ(c.Error(k.name, k.args), k.error) << k.name;
    EXPECT_EQ(Show(arr), "[ 1,2 ]") << "no failed call changed the array";

    RValue frozen = c.Array({R(1), R(2)});
    // Marks the array immutable.
    frozen.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
    struct Frozen {
        const char* name;
        std::vector<RValue> rest;
        const char* error;
    } refused[] = {
        {"array_resize", {R(5)}, "Unable to resize an immutable array"},
        {"array_insert", {R(0), R(1)}, "Unable to resize an immutable array"},
        {"array_delete", {R(0), R(1)}, "Unable to resize an immutable array"},
        {"array_sort", {RValue_Bool(true)}, "Unable to resize an immutable array"},
        {"array_pop", {}, "Unable to resize an immutable array"},
        {"array_push", {R(3)}, "Unable to write to immutable array"},
        {"array_set", {R(0), R(3)}, "Unable to write to immutable array"},
    };
    for (const Frozen& k : refused) {
        std::vector<RValue> args{frozen};
        args.insert(args.end(), k.rest.begin(), k.rest.end());
        EXPECT_EQ(c.Error(k.name, args), k.error) << k.name;
    }
    // No refused call changed the frozen array.
    EXPECT_EQ(Show(frozen), "[ 1,2 ]");
}

}  // namespace
