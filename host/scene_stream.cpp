/*
 * Keeps scene data in memory as nested chunks, each a six-byte header (two-byte id, four-byte
 * payload length, both little-endian) followed by its payload. SceneWriter appends bytes, reserves
 * a header at BeginChunk and fills in its length at EndChunk; saveToFile writes an eight-byte
 * signature before the bytes. SceneReader keeps a stack of open chunks: OpenChunk reads the header
 * at the current position inside the innermost chunk, Read copies payload bytes, and CloseChunk
 * jumps to the chunk's end. Both count their Write or Read calls so that one chosen call can be
 * made to fail.
 */
#include <hostsdk/scene_stream.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hostsim
{

namespace
{

constexpr std::size_t headerSize = 6;
constexpr char fileSignature[8] = {'N', 'E', 'L', 'S', 'C', 'N', '0', '1'};

void putLittleEndian(Bytes& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
    {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getLittleEndian(const Bytes& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
    {
        value |= static_cast<std::uint64_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    }
    return value;
}

} // namespace

void SceneWriter::BeginChunk(USHORT id)
{
    // The header's offset is pushed so EndChunk can find it; chunks nest as a stack.
    m_Open.push_back(m_Bytes.size());
    m_Bytes.resize(m_Bytes.size() + headerSize, 0);
    putLittleEndian(m_Bytes, m_Open.back(), id, 2);
}

void SceneWriter::EndChunk()
{
    // An EndChunk with no open chunk does nothing.
    if (m_Open.empty())
    {
        return;
    }
    const std::size_t header = m_Open.back();
    m_Open.pop_back();
    // The length counts the payload only, including nested chunks. Example: a header at offset 10
    // with the data now 28 bytes long stores 28 - 10 - 6 = 12.
    putLittleEndian(m_Bytes, header + 2, m_Bytes.size() - header - headerSize, 4);
}

IOResult SceneWriter::Write(const void* buf, ULONG nbytes, ULONG* nwritten)
{
    ++m_Writes;
    if (nwritten != nullptr)
    {
        *nwritten = 0;
    }
    // Calls are counted from 1; the chosen call returns the set result, appends nothing and leaves
    // *nwritten at 0.
    if (m_Writes == m_FailingWrite)
    {
        return m_FailResult;
    }
    const auto* data = static_cast<const std::uint8_t*>(buf);
    m_Bytes.insert(m_Bytes.end(), data, data + nbytes);
    if (nwritten != nullptr)
    {
        *nwritten = nbytes;
    }
    return IO_OK;
}

void SceneWriter::failWrite(std::size_t n, IOResult result)
{
    m_FailingWrite = n;
    m_FailResult = result;
}

void SceneWriter::saveToFile(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(fileSignature, sizeof fileSignature);
    file.write(reinterpret_cast<const char*>(m_Bytes.data()), static_cast<std::streamsize>(m_Bytes.size()));
    file.close();
    // The stream is checked after close so that errors while flushing also count.
    if (!file)
    {
        throw std::runtime_error("cannot write the scene file " + path);
    }
}

SceneReader::SceneReader(Bytes bytes) : m_Bytes(std::move(bytes)) {}

SceneReader SceneReader::fromFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        throw std::runtime_error("cannot read the scene file " + path);
    }
    // The signature first, so that what is no scene file (a device that never ends among them) is
    // not read on.
    char signature[sizeof fileSignature] = {};
    if (!file.read(signature, sizeof signature) || std::memcmp(signature, fileSignature, sizeof signature) != 0)
    {
        throw std::runtime_error("not a scene file: " + path);
    }
    // Everything after the signature becomes the chunk data.
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
    {
        throw std::runtime_error("cannot read the scene file " + path);
    }
    return SceneReader(std::move(bytes));
}

std::size_t SceneReader::limit() const
{
    // Reading stops at the innermost open chunk's end, or at the end of the data when no chunk is
    // open.
    return m_Open.empty() ? m_Bytes.size() : m_Open.back().end;
}

IOResult SceneReader::OpenChunk()
{
    const std::size_t end = limit();
    // IO_END only when the position is exactly at the limit; a truncated header or a length past
    // the limit gives IO_ERROR and leaves the position where it was.
    if (m_Pos == end)
    {
        return IO_END;
    }
    if (end - m_Pos < headerSize)
    {
        return IO_ERROR;
    }
    const auto id = static_cast<USHORT>(getLittleEndian(m_Bytes, m_Pos, 2));
    const std::uint64_t length = getLittleEndian(m_Bytes, m_Pos + 2, 4);
    if (length > end - m_Pos - headerSize)
    {
        return IO_ERROR;
    }
    m_Pos += headerSize;
    m_Open.push_back({id, m_Pos, m_Pos + static_cast<std::size_t>(length)});
    return IO_OK;
}

USHORT SceneReader::CurChunkID()
{
    return m_Open.empty() ? 0 : m_Open.back().id;
}

ULONGLONG SceneReader::CurChunkLength()
{
    return m_Open.empty() ? 0 : m_Open.back().end - m_Open.back().begin;
}

IOResult SceneReader::CloseChunk()
{
    if (m_Open.empty())
    {
        return IO_ERROR;
    }
    // Unread payload, nested chunks included, is skipped.
    m_Pos = m_Open.back().end;
    m_Open.pop_back();
    return IO_OK;
}

IOResult SceneReader::Read(void* buf, ULONG nbytes, ULONG* nread)
{
    ++m_Reads;
    if (nread != nullptr)
    {
        *nread = 0;
    }
    if (m_Reads == m_FailingRead)
    {
        return m_FailResult;
    }
    if (m_Open.empty())
    {
        return IO_ERROR;
    }
    const std::size_t available = m_Open.back().end - m_Pos;
    // A read past the chunk end copies what is left, advances past it and answers IO_ERROR.
    const std::size_t count = nbytes < available ? nbytes : available;
    if (count > 0)
    {
        std::memcpy(buf, m_Bytes.data() + m_Pos, count);
    }
    m_Pos += count;
    if (nread != nullptr)
    {
        *nread = static_cast<ULONG>(count);
    }
    return count == nbytes ? IO_OK : IO_ERROR;
}

void SceneReader::failRead(std::size_t n, IOResult result)
{
    m_FailingRead = n;
    m_FailResult = result;
}

} // namespace hostsim
