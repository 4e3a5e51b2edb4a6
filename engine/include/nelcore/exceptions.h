// The engine's own exceptions. They carry no text and are told apart by type; the operation
// driver maps each to a NEL_ERRORCODE.
#pragma once

#include <nelcore/export.h>

#include <exception>

namespace nelcore
{

// The islands cannot be processed (a geometry step failed, or invalid islands were reported).
class NELCORE_API InvalidIslandsErrorT : public std::exception
{
};

// A cached geometric value was read before it was computed.
class NELCORE_API InvalidValueErrorT : public std::exception
{
};

// The operation fails with the carried NEL_ERRORCODE.
class NELCORE_API OpFailedExceptionT : public std::exception
{
public:
    explicit OpFailedExceptionT(int code) : m_Code(code) {}
    int code() const { return m_Code; }

private:
    int m_Code;
};

// The operation's cancel flag was seen.
class NELCORE_API OpCancelledExceptionT : public std::exception
{
};

// Throws a new InvalidIslandsErrorT.
[[noreturn]] NELCORE_API void throwInvalidIslands();

} // namespace nelcore
