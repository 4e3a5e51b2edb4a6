// Owners of GPU resources: a device buffer and a set of streams, each released through the runtime
// it came from. Releasing never throws (a failing release has nowhere to go), so owners can be
// members of objects whose constructors throw half way.
#pragma once

#include "engine/devices/cuda_runtime.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace nelcore
{

// Device memory for count items of T; contents are not kept when it is reallocated.
template <typename T> class DeviceBufferT
{
public:
    explicit DeviceBufferT(CudaRuntimeT& runtime) : m_pRuntime(&runtime) {}
    // Allocates count items; throws std::runtime_error "Cuda error" when it cannot.
    DeviceBufferT(CudaRuntimeT& runtime, std::size_t count) : m_pRuntime(&runtime) { allocate(count); }
    ~DeviceBufferT() { release(); }

    DeviceBufferT(const DeviceBufferT&) = delete;
    DeviceBufferT& operator=(const DeviceBufferT&) = delete;
    DeviceBufferT(DeviceBufferT&& other) noexcept
        : m_pRuntime(other.m_pRuntime), m_pData(std::exchange(other.m_pData, nullptr)),
          m_Count(std::exchange(other.m_Count, 0))
    {
    }
    DeviceBufferT& operator=(DeviceBufferT&& other) noexcept
    {
        if (this != &other)
        {
            release();
            m_pRuntime = other.m_pRuntime;
            m_pData = std::exchange(other.m_pData, nullptr);
            m_Count = std::exchange(other.m_Count, 0);
        }
        return *this;
    }

    // Releases the buffer, then allocates count items (at least one). Throws std::runtime_error
    // "Cuda error" when either fails; the buffer is empty then.
    void allocate(std::size_t count)
    {
        if (m_pData != nullptr)
        {
            void* pOld = std::exchange(m_pData, nullptr);
            m_Count = 0;
            checkCuda(*m_pRuntime, m_pRuntime->deviceFree(pOld));
        }
        void* pData = nullptr;
        checkCuda(*m_pRuntime, m_pRuntime->deviceAlloc(&pData, (count > 0 ? count : 1) * sizeof(T)));
        m_pData = static_cast<T*>(pData);
        m_Count = count;
    }
    void release() noexcept
    {
        if (m_pData != nullptr)
        {
            m_pRuntime->deviceFree(m_pData);
            m_pData = nullptr;
            m_Count = 0;
        }
    }

    T* data() const { return m_pData; }
    std::size_t size() const { return m_Count; }

private:
    CudaRuntimeT* m_pRuntime;
    T* m_pData = nullptr;
    std::size_t m_Count = 0;
};

// The streams of one device.
class CudaStreamsT
{
public:
    explicit CudaStreamsT(CudaRuntimeT& runtime) : m_Runtime(runtime) {}
    ~CudaStreamsT() { destroyAll(); }

    CudaStreamsT(const CudaStreamsT&) = delete;
    CudaStreamsT& operator=(const CudaStreamsT&) = delete;

    // Destroys every stream, then creates count new ones. Throws std::runtime_error "Cuda error"
    // when a stream cannot be destroyed or created; the streams made until then are kept and
    // released later.
    void recreate(std::size_t count)
    {
        int firstError = 0;
        for (CudaStreamT stream : m_Streams)
        {
            const int error = m_Runtime.streamDestroy(stream);
            firstError = firstError != 0 ? firstError : error;
        }
        m_Streams.clear();
        checkCuda(m_Runtime, firstError);
        m_Streams.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            CudaStreamT stream = nullptr;
            checkCuda(m_Runtime, m_Runtime.streamCreate(&stream));
            m_Streams.push_back(stream);
        }
    }
    void destroyAll() noexcept
    {
        for (CudaStreamT stream : m_Streams)
        {
            m_Runtime.streamDestroy(stream);
        }
        m_Streams.clear();
    }

    std::size_t size() const { return m_Streams.size(); }
    CudaStreamT operator[](std::size_t i) const { return m_Streams[i]; }

private:
    CudaRuntimeT& m_Runtime;
    std::vector<CudaStreamT> m_Streams;
};

} // namespace nelcore
