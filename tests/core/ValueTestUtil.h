// Helpers for the script-value tests: owned values and runtime-error capture.
#pragma once
#include "core/RValue.h"
#include "script/RuntimeError.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace valuetest {

// A value released when the test scope ends.
struct Owned {
    RValue v = RValue_Undefined();
    Owned() = default;
    explicit Owned(const RValue& raw) : v(raw) {}
    static Owned String(const char* text)
    {
        Owned o;
        RValue_SetString(&o.v, text);
        return o;
    }
    Owned(Owned&& other) noexcept : v(other.v)
    {
        other.v.v64 = 0;
        other.v.kind = KIND_UNDEFINED;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { RValue_Free(&v); }
    RValue* operator->() { return &v; }
    RValue* get() { return &v; }
};

using testsupport::ErrorOf;

}  // namespace valuetest
