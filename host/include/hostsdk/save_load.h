// The host's chunked scene writer and reader as a plug-in sees them. A scene is a tree of
// chunks, each with a 16-bit id; a chunk holds either raw bytes or further chunks. The host
// hands a plug-in a writer or reader positioned inside the plug-in's own chunk.
#pragma once

#include <hostsdk/win32.h>

#include <cstdint>

#pragma GCC visibility push(default)

enum IOResult
{
    IO_OK = 0,
    IO_END = 1,   // no further chunk at the current level
    IO_ERROR = 2,
};

using USHORT = std::uint16_t;
using ULONGLONG = std::uint64_t;

// Writes nested chunks.
class ISave
{
public:
    virtual ~ISave() = default;
    // Opens a chunk with the given id inside the chunk open now (or at the top level).
    virtual void BeginChunk(USHORT id) = 0;
    // Closes the chunk opened last; nothing when no chunk is open.
    virtual void EndChunk() = 0;
    // Appends nbytes from buf to the open chunk. Returns IO_OK when all were written; on any
    // other result nothing was written. nwritten (may be null) receives the count written.
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwritten) = 0;
};

// Reads nested chunks in the order written.
class ILoad
{
public:
    virtual ~ILoad() = default;
    // Opens the next chunk inside the chunk open now (or at the top level). IO_OK when a chunk
    // was opened, IO_END when none follows at this level, IO_ERROR when what follows is not a
    // whole chunk.
    virtual IOResult OpenChunk() = 0;
    // The id of the chunk opened last; 0 when none is open.
    virtual USHORT CurChunkID() = 0;
    // The number of content bytes of the chunk opened last; 0 when none is open.
    virtual ULONGLONG CurChunkLength() = 0;
    // Closes the chunk opened last, skipping what was not read of it; IO_ERROR when none is open.
    virtual IOResult CloseChunk() = 0;
    // Reads nbytes of the open chunk into buf. IO_OK when all were read; IO_ERROR when the chunk
    // holds fewer (what it held is read and the chunk is at its end) or the host failed.
    // nread (may be null) receives the count read.
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
};

#pragma GCC visibility pop
