// With-statements of compiled code: the body runs once for each instance
// (or the struct) that a target names, with self set to it and other set to
// the self that executed the statement.
//
//     WithState with;
//     if (WithState_Begin(&with, &self, &other, &target) > 0) {
//         do { ...body... } while (WithState_Next(&with, &self));
//     }
//     WithState_End(&with, &self, &other);
//
// All instances (-3) and object targets visit the instances from the last
// to the first; instances are not checked again between bodies.
//
// The with list is the process-wide list in which object targets gather
// their instances (each instance carries one node for it); the interpreter's
// own with instruction builds its collections in it too.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;

struct WithState {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** collection;  // null sentinel first, then the instances still to visit
    CInstance** cursor;      // one past the next instance to visit
};

// The number of bodies to run; 0 or less runs none (call WithState_End at once).
int32_t WithState_Begin(WithState* state, CInstance** self, CInstance** other, const RValue* target);
// Moves self to the next instance; false when none is left.
bool WithState_Next(WithState* state, CInstance** self);
// Frees the collection and gives back the saved self and other.
void WithState_End(WithState* state, CInstance** self, CInstance** other);

// The live instances a number target names (-3 the room's, an object type's
// with its descendants and then its pending ones, an id's), in order; an
// instance met twice is kept once, at its last place. Gives how many; *out is
// onStack when they fit, else a block of MemoryManager's the caller frees.
int32_t WithList_Gather(int32_t target, CInstance** onStack, int32_t capacity, CInstance*** out);

// Unlinks the instance's node from wherever it is and links it at the tail.
void WithList_Append(CInstance* instance);
// The same; whether the instance was in the with list before.
bool WithList_Relink(CInstance* instance);
// Unlinks every node.
void WithList_Clear();
int32_t WithList_Count();
// Unlinks the head's instance and gives it; null when the list is empty.
CInstance* WithList_PopHead();
