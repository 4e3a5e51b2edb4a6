// Writes an 8-bit RGB image as an uncompressed PNG, for keeping drawn frames of the window tests
// as artifacts of the test run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace nelcore::testing
{

namespace png_detail
{

inline std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0xffffffffu)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
        {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

inline void putBigEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

inline void writeChunk(std::ofstream& file, const char* type, const std::vector<unsigned char>& body)
{
    std::vector<unsigned char> chunk;
    putBigEndian(chunk, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    const std::uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4) ^ 0xffffffffu;
    putBigEndian(chunk, crc);
    file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
}

} // namespace png_detail

// `rgb` holds height rows of width pixels, the bottom row first (as OpenGL reads them back).
// Returns false when the file cannot be written.
inline bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb)
{
    using namespace png_detail;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (width <= 0 || height <= 0 || rgb.size() < rowBytes * static_cast<std::size_t>(height))
    {
        return false;
    }
    std::vector<unsigned char> raw; // filter byte 0, then the row, top row first
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int row = height - 1; row >= 0; --row)
    {
        raw.push_back(0);
        const unsigned char* source = rgb.data() + rowBytes * static_cast<std::size_t>(row);
        raw.insert(raw.end(), source, source + rowBytes);
    }

    // zlib stream of stored deflate blocks.
    std::vector<unsigned char> zlib = {0x78, 0x01};
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : raw)
    {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    for (std::size_t offset = 0; offset < raw.size() || offset == 0; offset += 65535)
    {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + length >= raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<unsigned char>(length & 0xff));
        zlib.push_back(static_cast<unsigned char>(length >> 8));
        zlib.push_back(static_cast<unsigned char>(~length & 0xff));
        zlib.push_back(static_cast<unsigned char>((~length >> 8) & 0xff));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                    raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        if (last)
        {
            break;
        }
    }
    putBigEndian(zlib, (b << 16) | a);

    std::ofstream file(path, std::ios::binary);
    if (!file)
    {
        return false;
    }
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    file.write(reinterpret_cast<const char*>(signature), 8);
    std::vector<unsigned char> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    writeChunk(file, "IHDR", header);
    writeChunk(file, "IDAT", zlib);
    writeChunk(file, "IEND", {});
    return static_cast<bool>(file);
}

} // namespace nelcore::testing
