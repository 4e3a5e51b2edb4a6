// A packing device as the engine's device list holds it: an id, a display name and two
// capability flags.
#pragma once

#include <string>

namespace nelcore
{

class DeviceDescT
{
public:
    DeviceDescT(std::string id, std::string name, bool supported, bool supportsGroupsTogether)
        : m_Id(std::move(id)), m_Name(std::move(name)), m_Supported(supported),
          m_SupportsGroupsTogether(supportsGroupsTogether)
    {
    }
    virtual ~DeviceDescT() = default;

    const std::string& id() const { return m_Id; }
    const std::string& name() const { return m_Name; }
    bool supported() const { return m_Supported; }
    bool supportsGroupsTogether() const { return m_SupportsGroupsTogether; }

private:
    std::string m_Id;    // "cpu", or "cuda" followed by the CUDA device ordinal
    std::string m_Name;  // display name
    bool m_Supported;
    bool m_SupportsGroupsTogether;  // can pack in packing mode 2, groups together
};

} // namespace nelcore
