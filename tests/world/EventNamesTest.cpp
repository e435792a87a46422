// The names error reports give events, keys and event numbers.
#include "ObjectTestUtil.h"

#include "world/Event.h"
#include "world/EventNames.h"

#include <gtest/gtest.h>

#include <string>

TEST(EventNames, EveryEventTypeAndItsNumbers)
{
    AssetScope assets;
    GameSpec spec;
    spec.objects = {Type("oA"), Type("oB"), Type("oC"), Type("oWall")};
    LoadedGame game(BuildGame(spec));
    // Collision names come from the loaded object types, so the load must succeed before the table
    // is checked: number 3 gives "oWall", and 9, past the four types, gives "<undefined>".
    ASSERT_TRUE(game.loaded);

    // Each row pairs an event type and number with its exact name. Numbers a type cannot name read
    // "<unknown>" inside that type's text. Other numbers 62 and 76 are named as async events.
    // Types with no name at all, including 11, give "<Unknown Event>".
    const struct {
        int32_t type, number;
        const char* name;
    } cases[] = {
        {EVENT_CREATE, 0, "Create Event"},
        {EVENT_DESTROY, 0, "Destroy Event"},
        {EVENT_ALARM, 11, "Alarm Event for alarm 11"},
        {EVENT_STEP, 1, " Step Event1"},
        {EVENT_COLLISION, 3, " Step EventoWall"},
        {EVENT_COLLISION, 9, " Step Event<undefined>"},
        {EVENT_KEYBOARD, 65, "Keyboard Event for A-key Key"},
        {EVENT_KEYBOARD, 160, "Keyboard Event for <unknown> Key"},
        {EVENT_KEYBOARD, 0, "Keyboard Event for <no key> Key"},
        {EVENT_KEYPRESS, 112, "Key Press Event for F1 Key"},
        {EVENT_KEYRELEASE, 100, "Key Release Event for Keypad-4 Key"},
        {EVENT_MOUSE, 36, "Mouse Event for Joystick 2 Button 1"},
        {EVENT_MOUSE, 61, "Mouse Event for Mouse Wheel Down"},
        {EVENT_MOUSE, 14, "Mouse Event for <unknown>"},
        {EVENT_OTHER, 25, "Other Event: User Defined 15"},
        {EVENT_OTHER, 59, "Other Event: <unknown>"},
        {EVENT_OTHER, 62, "Async Event: HTTP"},
        {EVENT_OTHER, 76, "Async Event: <unknown>"},
        {EVENT_DRAW, 64, "Draw Event"},
        {EVENT_PRE_CREATE, 0, "PreCreate Event"},
        {EVENT_CLEANUP, 0, "<Unknown Event>"},
        {EVENT_GESTURE, 0, "<Unknown Event>"},
        {11, 0, "<Unknown Event>"},
    };
    // The streamed type and number show which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Event_GetName(c.type, c.number)), c.name) << c.type << "/" << c.number;
}

// The key table has gaps: 91, 108 and 124 fall between named ranges, and -1 lies below every named
// key.
TEST(EventNames, KeyTable)
{
    const struct {
        int32_t key;
        const char* name;
    } cases[] = {{1, "<any key>"},    {8, "<Backspace>"}, {13, "<Enter>"},    {27, "<Escape>"},  {32, "<Space>"},
                 {34, "<Page Down>"}, {40, "<Down>"},     {46, "<Delete>"},   {48, "0-key"},     {57, "9-key"},
                 {90, "Z-key"},       {91, "<unknown>"},  {96, "Keypad-0"},   {106, "Keypad *"}, {108, "<unknown>"},
                 {111, "Keypad /"},   {123, "F12"},       {124, "<unknown>"}, {-1, "<unknown>"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Key_GetName(c.key)), c.name) << c.key;
    // Other, async and mouse numbers each have their own name table. Async 65 and mouse 12 fall
    // where those tables have no name.
    EXPECT_STREQ(OtherEvent_GetName(58), "Animation Update");
    EXPECT_STREQ(OtherEvent_GetName(47), "Outside View 7");
    EXPECT_STREQ(AsyncEvent_GetName(72), "Save-Load");
    EXPECT_STREQ(AsyncEvent_GetName(65), "<unknown>");
    EXPECT_STREQ(MouseEvent_GetName(12), "<unknown>") << "global press rows have no name";
}
