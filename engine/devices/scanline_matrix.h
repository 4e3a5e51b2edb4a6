// Scanline rasters as dense float matrices, the form the GPU kernels read: one column per line of
// the raster, row 0 holding the number of floats of the line's run list, rows 1.. the run list
// itself. Rows past a column's count are undefined. A matrix row is padded to a multiple of 32
// floats (its pitch), so every row starts on a 128-byte boundary; element (row k, column j) lies
// at k * pitch + j, on the host and on the GPU alike.
#pragma once

#include "engine/devices/cuda_memory.h"
#include "engine/pack/scanlines.h"

#include <cstddef>

namespace nelcore
{

class HostScanlineMatrixT
{
public:
    static constexpr std::size_t npos = ScanlinesContainerT::npos;

    // A matrix of rows x columns (at least one column) whose every count is 0, with one row in
    // use. pinned: page-locked memory from the runtime, which asynchronous copies need. Throws
    // std::runtime_error "Cuda error" when pinned memory cannot be had.
    HostScanlineMatrixT(CudaRuntimeT& runtime, std::size_t rows, std::size_t columns, bool pinned);
    // The matrix of a raster: one row more than its longest run list, one column per line (one
    // empty column for a raster without lines), filled. Throws as above.
    HostScanlineMatrixT(CudaRuntimeT& runtime, const ScanlinesContainerT& raster, bool pinned);
    ~HostScanlineMatrixT();

    HostScanlineMatrixT(const HostScanlineMatrixT&) = delete;
    HostScanlineMatrixT& operator=(const HostScanlineMatrixT&) = delete;

    // Every column count 0 and one row in use: the matrix of an empty raster.
    void clearCounts();
    // Writes the raster's lines first .. last (inclusive; npos: to its last line) into their
    // columns. The matrix grows first when a line does not fit: to twice the rows needed, and to
    // twice the raster's line count in columns; the rows in use and every column's count are kept,
    // new columns count 0. Throws std::runtime_error "Cuda error" when pinned memory cannot be had
    // (the matrix is unchanged then) or the old memory cannot be released (the matrix has grown).
    void fill(const ScanlinesContainerT& raster, std::size_t first = 0, std::size_t last = npos);

    const float* data() const { return m_pData; }
    std::size_t rows() const { return m_Rows; }
    // One more than the longest run list filled since the counts were last cleared.
    std::size_t rowsInUse() const { return m_RowsInUse; }
    std::size_t columns() const { return m_Columns; }
    std::size_t pitch() const { return m_Pitch; }
    // pitch * rows floats.
    std::size_t size() const { return m_Pitch * m_Rows; }
    bool pinned() const { return m_Pinned; }
    // Element (row, column); both must lie inside the matrix.
    float at(std::size_t row, std::size_t column) const { return m_pData[row * m_Pitch + column]; }

private:
    float* allocate(std::size_t floats) const;
    void release(float* pData) const noexcept;
    // Moves the contents into a matrix of rows x columns.
    void grow(std::size_t rows, std::size_t columns);

    CudaRuntimeT& m_Runtime;
    bool m_Pinned;
    float* m_pData = nullptr;
    std::size_t m_Rows = 0;
    std::size_t m_RowsInUse = 1;
    std::size_t m_Columns = 0;
    std::size_t m_Pitch = 0;
};

class DeviceScanlineMatrixT
{
public:
    // A GPU matrix of the host matrix's dimensions, filled by one synchronous copy. Throws
    // std::runtime_error "Cuda error".
    DeviceScanlineMatrixT(CudaRuntimeT& runtime, const HostScanlineMatrixT& host);
    // A GPU matrix of rows x columns, not filled. Throws as above.
    DeviceScanlineMatrixT(CudaRuntimeT& runtime, std::size_t rows, std::size_t columns);

    // Reallocates (contents lost) when the host matrix's rows or columns differ. Throws as above.
    void resizeLike(const HostScanlineMatrixT& host);
    // Copies the whole host matrix, of the same dimensions; returns when done. Throws as above.
    void upload(const HostScanlineMatrixT& host);
    // Queues the copy on the stream: the host matrix must stay unchanged until the GPU has run it.
    void uploadAsync(const HostScanlineMatrixT& host, CudaStreamT stream);
    // Queues the copy of the host's columns first .. last (inclusive), in the rows in use, on the
    // stream; the rest of the matrix must already equal the host's. Same shape only; throws as
    // above.
    void uploadColumnsAsync(const HostScanlineMatrixT& host, std::size_t first, std::size_t last, CudaStreamT stream);

    const float* data() const { return m_Buffer.data(); }
    std::size_t rows() const { return m_Rows; }
    std::size_t rowsInUse() const { return m_RowsInUse; }
    std::size_t columns() const { return m_Columns; }
    std::size_t pitch() const { return kernel::matrixPitch(m_Columns); }
    std::size_t size() const { return pitch() * m_Rows; }

private:
    void requireSameShape(const HostScanlineMatrixT& host) const;

    CudaRuntimeT& m_Runtime;
    DeviceBufferT<float> m_Buffer;
    std::size_t m_Rows;
    std::size_t m_RowsInUse = 1;
    std::size_t m_Columns;
};

} // namespace nelcore
