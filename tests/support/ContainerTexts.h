// The written text of every container kind holding the same values, for the
// text readers' mutation test and the fuzz seeds.
#pragma once
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"

#include <string>
#include <vector>

namespace testsupport {

// List, stack, queue, priority queue, map and grid texts, in that order. Value
// i goes into each kind with i as its priority, its key and its grid cell
// (a grid 3 wide); the queue's first value is dequeued again, so that its
// live range does not start at 0.
inline std::vector<std::string> ContainerTextsOf(const RValue* values, int count)
{
    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority priority;
    CDS_Map map;
    CDS_Grid grid(3, (count + 2) / 3);
    for (int i = 0; i < count; ++i) {
        RValue number = RValue_Real(i);
        list.Add(&values[i]);
        stack.Push(&values[i]);
        queue.Enqueue(&values[i]);
        priority.Add(&values[i], &number);
        map.Add(&number, &values[i]);
        grid.StoreCell(grid.CellByIndex(i), &values[i]);
    }
    queue.Dequeue();
    std::vector<std::string> texts;
    for (char* text : {list.WriteText(), stack.WriteText(), queue.WriteText(), priority.WriteText(), map.WriteText(),
                       grid.WriteText()}) {
        texts.emplace_back(text != nullptr ? text : "");
        MemoryManager::Free(text);
    }
    return texts;
}

}  // namespace testsupport
