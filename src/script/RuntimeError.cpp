#include "script/RuntimeError.h"

#include <cstdarg>
#include <cstdio>

bool g_ErrorsSuppressed = false;
bool g_PendingRuntimeError = false;

VTKSNException::VTKSNException(const RValue& value)
{
    RValue_CopyConstruct(&m_value, &value);
}

VTKSNException::VTKSNException(const VTKSNException& other) : std::exception(other)
{
    RValue_CopyConstruct(&m_value, &other.m_value);
}

VTKSNException::~VTKSNException()
{
    RValue_Free(&m_value);
}

const char* VTKSNException::what() const noexcept
{
    return RValue_GetCString(&m_value);
}

void RuntimeError_Text(const char* text)
{
    if (g_ErrorsSuppressed) {
        g_PendingRuntimeError = true;
        return;
    }
    RValue message = RValue_Undefined();
    RValue_SetString(&message, text);
    VTKSNException error(message);
    RValue_Free(&message);
    throw error;
}

void RuntimeError(const char* format, ...)
{
    if (g_ErrorsSuppressed) {
        g_PendingRuntimeError = true;
        return;
    }
    char text[RUNTIME_ERROR_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    RuntimeError_Text(text);
}

RuntimeErrorSuppressor::RuntimeErrorSuppressor()
    : m_savedSuppressed(g_ErrorsSuppressed), m_savedPending(g_PendingRuntimeError)
{
    g_ErrorsSuppressed = true;
    g_PendingRuntimeError = false;
}

RuntimeErrorSuppressor::~RuntimeErrorSuppressor()
{
    g_ErrorsSuppressed = m_savedSuppressed;
    g_PendingRuntimeError = m_savedPending;
}
