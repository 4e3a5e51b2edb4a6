#include "modifier_panel.h"

#include "common/text_conversion.h"

#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>
#include <hostsdk/modifier.h>

#include <stdexcept>

namespace nelhost
{

namespace
{

// Dialogs and controls of the modifier's rollups that nelhost reads.
constexpr int heuristicRollup = 23;
constexpr int heuristicEnableCheck = 5010;
constexpr int heuristicTimeLimitSlider = 5020;
constexpr int heuristicMaxWaitSlider = 5040;
constexpr int statisticsRollup = 31;
constexpr int statisticsObjectList = 8210;

// The modifier's panel, open while this lives.
class OpenPanelT
{
public:
    explicit OpenPanelT(Modifier& mod) : m_Mod(mod), m_Ip(GetCOREInterface()) { m_Mod.BeginEditParams(m_Ip, 0, nullptr); }
    ~OpenPanelT() { m_Mod.EndEditParams(m_Ip, 0, nullptr); }
    OpenPanelT(const OpenPanelT&) = delete;
    OpenPanelT& operator=(const OpenPanelT&) = delete;

private:
    Modifier& m_Mod;
    Interface* m_Ip;
};

// A row of the object list, "name (result)" or "name (result) [!]", of an object that is done.
bool rowIsDone(const std::wstring& row)
{
    for (const std::wstring ending : {L" (Done)", L" (Done) [!]"})
    {
        if (row.size() >= ending.size() && row.compare(row.size() - ending.size(), ending.size(), ending) == 0)
        {
            return true;
        }
    }
    return false;
}

} // namespace

void setControls(Modifier& mod, const std::vector<std::pair<int, std::wstring>>& controls)
{
    if (controls.empty())
    {
        return;
    }
    hostsim::HostApp& host = hostsim::HostApp::instance();
    std::string refused;
    {
        const OpenPanelT panel(mod);
        for (const auto& [id, value] : controls)
        {
            if (!host.setControl(id, value))
            {
                refused = "control " + std::to_string(id) + " cannot be set to " + utf16ToUtf8(value);
                break;
            }
        }
    }
    // A control may have changed what the modifier reads (the map channel), and its commands act
    // on the objects as evaluated.
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    if (!refused.empty())
    {
        throw std::runtime_error(refused);
    }
}

bool searchEndsOnlyOnEscape(Modifier& mod)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    const OpenPanelT panel(mod);
    HWND page = host.rollupPageOf(heuristicRollup);
    if (page == nullptr)
    {
        return false; // a modifier that shows no options runs no search
    }
    const hostsim::ControlInfo enable = host.control(page, heuristicEnableCheck);
    return enable.checked && enable.enabled && host.control(page, heuristicTimeLimitSlider).value <= 0.0 &&
           host.control(page, heuristicMaxWaitSlider).value <= 0.0;
}

int objectsNotDone(Modifier& mod, int objectCount)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    const OpenPanelT panel(mod);
    HWND page = host.rollupPageOf(statisticsRollup);
    const std::vector<std::wstring> rows =
        page != nullptr ? host.comboRows(page, statisticsObjectList) : std::vector<std::wstring>();
    if (rows.empty())
    {
        return objectCount;
    }
    int notDone = 0;
    for (const std::wstring& row : rows)
    {
        notDone += rowIsDone(row) ? 0 : 1;
    }
    return notDone;
}

} // namespace nelhost
