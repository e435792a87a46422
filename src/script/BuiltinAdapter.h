// Builtins made straight from module functions: Adapted<F> reads each
// argument as the type of F's parameter (in order, missing ones as
// undefined, so they raise the getter's type error), calls F and sets the
// result by F's return type (numbers as reals, texts as strings; a void F
// leaves it undefined).
//
//   {"string_pos", Adapted<String_Pos>, 2},   // int32_t String_Pos(const char*, const char*)
#pragma once
#include "core/BuiltinArgs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace builtin_adapter {

template <typename T>
T Read(const BuiltinArgs& a, int i);
template <>
inline double Read<double>(const BuiltinArgs& a, int i)
{
    return a.Real(i);
}
template <>
inline float Read<float>(const BuiltinArgs& a, int i)
{
    return a.Float(i);
}
template <>
inline int32_t Read<int32_t>(const BuiltinArgs& a, int i)
{
    return a.Int(i);
}
template <>
inline int64_t Read<int64_t>(const BuiltinArgs& a, int i)
{
    return a.Int64(i);
}
template <>
inline const char* Read<const char*>(const BuiltinArgs& a, int i)
{
    return a.Text(i);
}

inline void Set(RValue& result, double d) { Result_SetReal(result, d); }
inline void Set(RValue& result, const std::string& text) { Result_SetString(result, text.c_str()); }

template <typename R, typename... P, size_t... I>
void Call(R (*f)(P...), RValue& result, int argc, RValue* args, std::index_sequence<I...>)
{
    BuiltinArgs a(argc, args, static_cast<int>(sizeof...(P)));
    // Braced: the arguments are read (and their errors raised) in order.
    std::tuple<P...> values{Read<P>(a, static_cast<int>(I))...};
    if constexpr (std::is_void_v<R>)
        std::apply(f, values);
    else
        Set(result, std::apply(f, values));
}

template <typename R, typename... P>
void Call(R (*f)(P...), RValue& result, int argc, RValue* args)
{
    Call(f, result, argc, args, std::index_sequence_for<P...>{});
}

}  // namespace builtin_adapter

template <auto F>
KILN_BUILTIN(Adapted)
{
    builtin_adapter::Call(F, result, argc, args);
}
