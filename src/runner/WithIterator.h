// One iteration over the instances an instance reference names (-1 self,
// -2 other, -3 all, -4 none, -5 the global struct, an object index below
// 100000, an instance id from 100000 on).
//
// The single-target references are complete. Walks over the running room and
// over object types need the room and object modules; until they provide
// their lists, those references yield nothing.
#pragma once
#include <cstdint>

class CInstance;
class VTObjectBase;

class WithIterator {
public:
    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    // The current instance or struct; null when the walk is over.
    VTObjectBase* Current();
    void Next();

private:
    VTObjectBase* m_single = nullptr;
    int32_t m_target = 0;
    int32_t m_state = -1;
    int32_t m_position = 0;
    bool m_includeDeactivated = false;
};

// The id of an instance (object kind 1). Instances come with the instance
// module; until then no object has that kind and the answer is -4 (none).
int32_t Instance_GetId(CInstance* instance);
