// The stand-in host's chunk writer and reader: a scene's chunk tree as bytes in memory, kept in a
// file on request, with a switch that makes the Nth write or read fail. Tests and the
// command-line host use them; plug-ins see only ISave and ILoad.
//
// Byte form of a chunk: 16-bit id, 32-bit count of the content bytes, the content; little-endian.
#pragma once

#include <hostsdk/save_load.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace hostsim
{

using Bytes = std::vector<std::uint8_t>;

class SceneWriter : public ISave
{
public:
    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwritten) override;

    // Makes Write call number n (counted from 1 over the writer's life) answer `result` and
    // write nothing; 0 switches the failure off.
    void failWrite(std::size_t n, IOResult result = IO_ERROR);
    // Write calls made so far, failed ones included.
    std::size_t writeCount() const { return m_Writes; }
    // Chunks still open.
    std::size_t openChunks() const { return m_Open.size(); }

    // Everything written; chunks still open have their length fields unset (0).
    const Bytes& bytes() const { return m_Bytes; }
    // Writes bytes() to a file behind a short signature. Throws std::runtime_error when the
    // file cannot be written.
    void saveToFile(const std::string& path) const;

private:
    Bytes m_Bytes;
    std::vector<std::size_t> m_Open; // offsets of the open chunks' headers
    std::size_t m_Writes = 0;
    std::size_t m_FailingWrite = 0;
    IOResult m_FailResult = IO_ERROR;
};

class SceneReader : public ILoad
{
public:
    explicit SceneReader(Bytes bytes);
    // The bytes of a file written by SceneWriter::saveToFile. Throws std::runtime_error when the
    // file cannot be read or lacks the signature.
    static SceneReader fromFile(const std::string& path);

    IOResult OpenChunk() override;
    USHORT CurChunkID() override;
    ULONGLONG CurChunkLength() override;
    IOResult CloseChunk() override;
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;

    // Makes Read call number n (counted from 1 over the reader's life) answer `result` and read
    // nothing; 0 switches the failure off.
    void failRead(std::size_t n, IOResult result = IO_ERROR);
    std::size_t readCount() const { return m_Reads; }
    std::size_t openChunks() const { return m_Open.size(); }
    // Everything the reader reads from.
    const Bytes& bytes() const { return m_Bytes; }

private:
    struct OpenChunkT
    {
        USHORT id;
        std::size_t begin; // first content byte
        std::size_t end;   // one past the last
    };
    std::size_t limit() const;

    Bytes m_Bytes;
    std::size_t m_Pos = 0;
    std::vector<OpenChunkT> m_Open;
    std::size_t m_Reads = 0;
    std::size_t m_FailingRead = 0;
    IOResult m_FailResult = IO_ERROR;
};

} // namespace hostsim

#pragma GCC visibility pop
