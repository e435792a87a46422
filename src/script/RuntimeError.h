// Runtime errors of game code. RuntimeError formats its message (at most
// 1023 characters) and raises it as a script exception, unless errors are
// suppressed: then it only sets the pending-error flag and returns, and the
// caller goes on with its fallback value.
#pragma once
#include "core/RValue.h"

#include <exception>

// While set, runtime errors are recorded (g_PendingRuntimeError), not raised.
extern bool g_ErrorsSuppressed;
// Set by every runtime error raised while suppressed.
extern bool g_PendingRuntimeError;

constexpr int RUNTIME_ERROR_MAX = 1024;  // bytes of one formatted message, terminator included

// The native exception that carries a script exception's value.
class VTKSNException : public std::exception {
public:
    explicit VTKSNException(const RValue& value);
    VTKSNException(const VTKSNException& other);
    VTKSNException& operator=(const VTKSNException&) = delete;
    ~VTKSNException() override;

    const RValue& Value() const { return m_value; }
    const char* what() const noexcept override;

private:
    RValue m_value;
};

void RuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// RuntimeError with an already formatted text (never read as a format).
void RuntimeError_Text(const char* text);

// Speculative evaluation: suppresses runtime errors and clears the pending
// flag for the scope, then puts both flags back as they were.
class RuntimeErrorSuppressor {
public:
    RuntimeErrorSuppressor();
    ~RuntimeErrorSuppressor();
    RuntimeErrorSuppressor(const RuntimeErrorSuppressor&) = delete;
    RuntimeErrorSuppressor& operator=(const RuntimeErrorSuppressor&) = delete;

    // Whether a runtime error happened inside the scope so far.
    bool ErrorOccurred() const { return g_PendingRuntimeError; }

private:
    bool m_savedSuppressed;
    bool m_savedPending;
};
