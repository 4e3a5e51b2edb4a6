/*
 * Stores a scanline raster as a float matrix whose columns are the raster's lines: row 0 holds
 * each line's scanline count, and the rows after it hold the line's values, each row at a padded
 * pitch. The host matrix, pinned or plain, is filled from rasters and grows by doubling when a
 * raster needs more rows or lines. The device matrix has the same shape on the GPU and is copied
 * from a host matrix whole, synchronously or not, or a range of columns at a time. Every copy
 * demands equal shapes, so callers resize the device matrix first; m_RowsInUse bounds the rows
 * that carry data.
 */
#include "engine/devices/scanline_matrix.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <stdexcept>

namespace nelcore
{

HostScanlineMatrixT::HostScanlineMatrixT(CudaRuntimeT& runtime, std::size_t rows, std::size_t columns, bool pinned)
    : m_Runtime(runtime), m_Pinned(pinned), m_Rows(std::max<std::size_t>(rows, 1)),
      m_Columns(std::max<std::size_t>(columns, 1)), m_Pitch(kernel::matrixPitch(m_Columns))
{
    m_pData = allocate(size());
    clearCounts();
}

HostScanlineMatrixT::HostScanlineMatrixT(CudaRuntimeT& runtime, const ScanlinesContainerT& raster, bool pinned)
    : HostScanlineMatrixT(runtime, raster.longestRun(0) + 1, raster.rowCount(), pinned)
{
    fill(raster);
}

HostScanlineMatrixT::~HostScanlineMatrixT() { release(m_pData); }

float* HostScanlineMatrixT::allocate(std::size_t floats) const
{
    if (!m_Pinned)
    {
        return new float[floats];
    }
    void* pData = nullptr;
    checkCuda(m_Runtime, m_Runtime.hostAlloc(&pData, floats * sizeof(float)));
    return static_cast<float*>(pData);
}

void HostScanlineMatrixT::release(float* pData) const noexcept
{
    if (!m_Pinned)
    {
        delete[] pData;
    }
    else if (pData != nullptr)
    {
        m_Runtime.hostFree(pData);
    }
}

void HostScanlineMatrixT::clearCounts()
{
    // Only the counts row is zeroed. The value rows keep old data, which is never read because
    // each column's count bounds it.
    std::fill(m_pData, m_pData + m_Pitch, 0.0f);
    m_RowsInUse = 1;
}

void HostScanlineMatrixT::grow(std::size_t rows, std::size_t columns)
{
    const std::size_t pitch = kernel::matrixPitch(columns);
    // The new block is allocated before anything changes, so an allocation that throws leaves the
    // matrix as it was.
    float* pData = allocate(pitch * rows);
    // Rows past the rows in use hold nothing any column counts.
    for (std::size_t k = 0; k < m_RowsInUse; ++k)
    {
        std::memcpy(pData + k * pitch, m_pData + k * m_Pitch, m_Columns * sizeof(float));
    }
    // The counts of the added columns, up to the new pitch, start at zero.
    std::fill(pData + m_Columns, pData + pitch, 0.0f);
    float* pOld = std::exchange(m_pData, pData);
    m_Rows = rows;
    m_Columns = columns;
    m_Pitch = pitch;
    if (m_Pinned)
    {
        checkCuda(m_Runtime, m_Runtime.hostFree(pOld));
    }
    else
    {
        delete[] pOld;
    }
}

void HostScanlineMatrixT::fill(const ScanlinesContainerT& raster, std::size_t first, std::size_t last)
{
    const std::size_t lines = raster.rowCount();
    if (first >= lines)
    {
        return;
    }
    last = std::min(last, lines - 1);
    const std::size_t needed = raster.longestRun(first, last) + 1;
    if (m_Rows < needed || m_Columns < lines)
    {
        // Each short dimension grows to twice what is needed (9 rows needed with 8 held gives 18);
        // a dimension that suffices is kept.
        grow(m_Rows < needed ? 2 * needed : m_Rows, m_Columns < lines ? 2 * lines : m_Columns);
    }
    // This only grows; clearCounts is what brings it back to 1.
    m_RowsInUse = std::max(m_RowsInUse, needed);
    for (std::size_t j = first; j <= last; ++j)
    {
        const ScanlineRefT line = raster.row(j);
        m_pData[j] = static_cast<float>(line.size());
        for (std::size_t i = 0; i < line.size(); ++i)
        {
            m_pData[(i + 1) * m_Pitch + j] = line[i];
        }
    }
}

DeviceScanlineMatrixT::DeviceScanlineMatrixT(CudaRuntimeT& runtime, const HostScanlineMatrixT& host)
    : DeviceScanlineMatrixT(runtime, host.rows(), host.columns())
{
    upload(host);
}

DeviceScanlineMatrixT::DeviceScanlineMatrixT(CudaRuntimeT& runtime, std::size_t rows, std::size_t columns)
    : m_Runtime(runtime), m_Buffer(runtime), m_Rows(rows), m_Columns(columns)
{
    m_Buffer.allocate(size());
}

void DeviceScanlineMatrixT::resizeLike(const HostScanlineMatrixT& host)
{
    if (host.rows() == m_Rows && host.columns() == m_Columns)
    {
        return;
    }
    // Without a buffer the matrix has no shape, so that a failed reallocation is tried again.
    m_Rows = m_Columns = 0;
    m_Buffer.allocate(kernel::matrixPitch(host.columns()) * host.rows());
    m_Rows = host.rows();
    m_Columns = host.columns();
}

void DeviceScanlineMatrixT::requireSameShape(const HostScanlineMatrixT& host) const
{
    if (host.rows() != m_Rows || host.columns() != m_Columns)
    {
        throw std::logic_error("A scanline matrix is copied into one of another shape");
    }
}

void DeviceScanlineMatrixT::upload(const HostScanlineMatrixT& host)
{
    requireSameShape(host);
    checkCuda(m_Runtime, m_Runtime.copy(m_Buffer.data(), host.data(), host.size() * sizeof(float),
                                        CudaCopyT::HOST_TO_DEVICE));
    m_RowsInUse = host.rowsInUse();
}

void DeviceScanlineMatrixT::uploadColumnsAsync(const HostScanlineMatrixT& host, std::size_t first, std::size_t last,
                                               CudaStreamT stream)
{
    requireSameShape(host);
    if (first > last || last >= m_Columns)
    {
        throw std::logic_error("Columns outside the scanline matrix are copied");
    }
    const std::size_t pitchBytes = host.pitch() * sizeof(float);
    // Equal shapes mean equal pitches on both sides. The copy takes columns first to last of each
    // row in use, so columns 3 to 5 move 12 bytes per row.
    checkCuda(m_Runtime, m_Runtime.copy2DAsync(m_Buffer.data() + first, pitchBytes, host.data() + first, pitchBytes,
                                               (last - first + 1) * sizeof(float), host.rowsInUse(),
                                               CudaCopyT::HOST_TO_DEVICE, stream));
    m_RowsInUse = host.rowsInUse();
}

void DeviceScanlineMatrixT::uploadAsync(const HostScanlineMatrixT& host, CudaStreamT stream)
{
    requireSameShape(host);
    checkCuda(m_Runtime, m_Runtime.copyAsync(m_Buffer.data(), host.data(), host.size() * sizeof(float),
                                             CudaCopyT::HOST_TO_DEVICE, stream));
    m_RowsInUse = host.rowsInUse();
}

} // namespace nelcore
