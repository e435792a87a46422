// Holds an object that the destruction of statics at exit leaves alone.
// What such an object owns is given back by a shutdown call; a process that
// ends without one (a fatal error's exit) must not have it released in
// whatever order the statics of the modules it refers to happen to go, and
// code still running in static destructors can use it.
#pragma once
#include "host/StateFields.h"

#include <utility>

template <typename T>
union Immortal {
    T object;
    template <typename... Args>
    constexpr explicit Immortal(Args&&... args) : object(std::forward<Args>(args)...)
    {
    }
    ~Immortal() {}
};

template <typename T>
void WriteStateFields(StateFields& out, const Immortal<T>& immortal)
{
    out.Add("object", immortal.object);
}

// The one object of a type that a module keeps for the process, its state
// bound to it by reference (`State& s_state = g_Immortal<State>.object;`).
template <typename T>
inline Immortal<T> g_Immortal{};
