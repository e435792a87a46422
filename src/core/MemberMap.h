// The member map of an object: variable slot id -> the member's value cell.
#pragma once
#include "core/HashMap.h"
#include "core/RValue.h"

class MemberMap : public HashMap<int32_t, RValue*> {
public:
    using HashMap::HashMap;
};
