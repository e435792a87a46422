#include "runner/WithIterator.h"

#include "core/VTObject.h"

void WithIterator::Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
{
    m_single = nullptr;
    m_target = target;
    m_state = -1;
    m_position = 0;
    m_includeDeactivated = includeDeactivated;
    switch (target) {
    case -1: m_single = AsObject(self); break;
    case -2: m_single = AsObject(other); break;
    case -5: m_single = g_GlobalStruct; break;
    default: break;
    }
}

VTObjectBase* WithIterator::Current()
{
    return m_state == -1 ? m_single : nullptr;
}

void WithIterator::Next()
{
    if (m_state == -1) m_single = nullptr;
}

int32_t Instance_GetId(CInstance*)
{
    return -4;
}
