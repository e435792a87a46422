#include "rooms/Room.h"

#include "runner/Instance.h"

CRoom* Run_Room = nullptr;

void RoomInstanceList::Append(CInstance* instance) { InsertAfter(last, instance); }

void RoomInstanceList::InsertAfter(CInstance* after, CInstance* instance)
{
    instance->roomPrev = after;
    instance->roomNext = after ? after->roomNext : first;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance;
    (after ? after->roomNext : first) = instance;
    ++count;
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    (instance->roomPrev ? instance->roomPrev->roomNext : first) = instance->roomNext;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance->roomPrev;
    instance->roomNext = instance->roomPrev = nullptr;
    --count;
}
