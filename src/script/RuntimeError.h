// Runtime errors of game code. RuntimeError formats its message (at most
// 1023 characters) and raises it as a script exception carrying an exception
// struct (message, longMessage, script, line, stacktrace), unless errors are
// suppressed: then it only sets the pending-error flag and returns, and the
// caller goes on with its fallback value. An exception nobody catches ends in
// ReportUnhandledException, which reports it and ends the run.
#pragma once
#include "core/RValue.h"

#include <exception>

struct RuntimeErrorState {
    // While set, runtime errors are recorded (g_RuntimeErrorState.pending), not raised.
    bool suppressed = false;
    // The text of the last failure report (a String value; quoted by the script preparation).
    RValue pendingText = RValue_Undefined();
    // Set by every runtime error raised while suppressed.
    bool pending = false;
    // The game's unhandled-exception handler (undefined until set).
    RValue unhandledExceptionHandler = RValue_Undefined();
};
extern RuntimeErrorState g_RuntimeErrorState;

constexpr int RUNTIME_ERROR_MAX = 1024;  // bytes of one formatted message, terminator included

// The native exception that carries a script exception's value.
class VTKSNException : public std::exception {
public:
    explicit VTKSNException(const RValue& value);
    VTKSNException(const VTKSNException& other);
    VTKSNException& operator=(const VTKSNException&) = delete;
    ~VTKSNException() override;

    const RValue& Value() const { return m_value; }
    // The message of a runtime error (or the text of a thrown string).
    const char* what() const noexcept override;

private:
    RValue m_value;
};

void RuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// RuntimeError with an already formatted text (never read as a format).
void RuntimeError_Text(const char* text);

// out (fresh storage) becomes the exception struct; the stack texts become
// the stacktrace array in order.
void Exception_CreateStruct(RValue* out, const char* message, const char* longMessage, const char* script, int line,
                            const char* const* stack, int count);

// The end of a run by an exception nobody caught, thrown by
// ReportUnhandledException once the report is made. It carries the exit code
// up through game code and the frame to the runner's entry, which ends the
// run through its normal shutdown (so that what shutdown writes and frees is
// written and freed) and exits with the code. It is no script exception: no
// try block of game code catches it.
struct UnhandledExceptionExit {
    int exitCode;
};

// Reports an exception that reached the top level and ends the run (throws
// UnhandledExceptionExit): with the game's handler, the handler's result is
// the exit code; otherwise the report (92 '#', the long message, 92 '#', the
// stack) is shown as a fatal error and the exit code is 1. A handler that
// fails with an exception of its own has that exception reported instead.
// Runtime errors are suppressed from then on.
[[noreturn]] void ReportUnhandledException(const RValue& value);

// Speculative evaluation: suppresses runtime errors and clears the pending
// flag for the scope, then puts both flags back as they were.
class RuntimeErrorSuppressor {
public:
    RuntimeErrorSuppressor();
    ~RuntimeErrorSuppressor();
    RuntimeErrorSuppressor(const RuntimeErrorSuppressor&) = delete;
    RuntimeErrorSuppressor& operator=(const RuntimeErrorSuppressor&) = delete;

    // Whether a runtime error happened inside the scope so far.
    bool ErrorOccurred() const { return g_RuntimeErrorState.pending; }

private:
    bool m_savedSuppressed;
    bool m_savedPending;
};
