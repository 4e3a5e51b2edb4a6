#include "modifier_panel.h"

#include "common/text_conversion.h"

#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>
#include <hostsdk/modifier.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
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

// The rules by which the panel enables a control, as the artist reads them: while which other
// control holds what. A control it disables is named with its rule when it refuses a value.
struct EnablingRuleT
{
    std::vector<int> controls;
    const char* enabledWhile;
};

const EnablingRuleT enablingRules[] = {
    {{3100, 3110, 3120, 3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137, 3138, 3139, 3140, 3141, 3142, 3143},
     "3090 (Rotation Enable) is 1"},
    {{4030, 4040}, "4020 (Packing Mode) is 1 (Tiles)"},
    {{4050, 4060}, "4020 (Packing Mode) is 1 or 3 (Tiles, Groups To Tiles)"},
    {{4080}, "the Packing Mode (4020) offers a fixed scale"},
    {{4100}, "4080 (Fixed Scale) is 1"},
    {{4090}, "4080 (Fixed Scale) is 0"},
    {{12030}, "12010 (Pixel Margin) is above 0"},
    {{12050},
     "12010 (Pixel Margin) is above 0 and no other option fixes the method (Fixed Scale, Pack To Others, Tiles "
     "with a Tile Count other than 1 and Groups Together do)"},
    {{12060}, "12050 (Method) is 0 (Adjustment Time) and enabled"},
    {{11020}, "4020 (Packing Mode) is 2 or 3 (Groups Together, Groups To Tiles)"},
    {{11030, 11040}, "4020 (Packing Mode) is 2 (Groups Together)"},
    {{13020, 13030}, "13010 (Lock Overlapping) is 1 (Any Part)"},
    {{5010}, "the Packing Mode (4020) offers the heuristic search"},
    {{5020, 5040, 5060}, "5010 (Enable Heuristic) is 1"},
    {{6040}, "6010 (Lock Dimensions) is 0"},
};

std::string numberText(double number)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", number);
    return text;
}

// What a slider or spinner takes.
std::string rangeOf(const hostsim::ControlInfo& control)
{
    return std::string(control.isFloat ? "a number" : "a whole number") + " from " + numberText(control.minimum) +
           " to " + numberText(control.maximum);
}

// Why control `id` of `page` did not take `value`.
std::string whyRefusedOn(HWND page, int id, const std::wstring& value)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    const hostsim::ControlInfo control = host.control(page, id);
    const std::string where = " (" + utf16ToUtf8(host.rollupTitle(page)) + " rollup)";
    if (!control.shown)
    {
        return "it is hidden" + where;
    }
    if (!control.enabled)
    {
        for (const EnablingRuleT& rule : enablingRules)
        {
            if (std::find(rule.controls.begin(), rule.controls.end(), id) != rule.controls.end())
            {
                return "it is disabled" + where + "; it is enabled while " + rule.enabledWhile + ": set that first";
            }
        }
        return "it is disabled" + where + " under the options as they stand";
    }
    switch (control.kind)
    {
    case HostControlKind::CHECKBOX:
        return "a check box takes 0 or 1";
    case HostControlKind::COMBOBOX:
    case HostControlKind::LISTBOX:
    {
        const std::vector<std::wstring> rows = host.comboRows(page, id);
        std::string named;
        for (std::size_t row = 0; row < rows.size(); ++row)
        {
            named += (row == 0 ? "" : ", ") + std::to_string(row) + " " + utf16ToUtf8(rows[row]);
        }
        if (rows.size() < 2)
        {
            return rows.empty() ? "the box has no row" : "the box has one row: " + named;
        }
        return "the box takes a row number from 0 to " + std::to_string(rows.size() - 1) + " (" + named + ")";
    }
    case HostControlKind::SLIDER:
    case HostControlKind::SPINNER:
    {
        const double number = std::wcstod(value.c_str(), nullptr);
        const bool inRange = number >= control.minimum && number <= control.maximum;
        // The value as the user typed it: one past what a double holds (1e400) would read as inf.
        return "it takes " + rangeOf(control) + ", and " + utf16ToUtf8(value) +
               (inRange && !control.isFloat ? " is not whole" : " is out of range");
    }
    case HostControlKind::EDIT:
    {
        const hostsim::ControlInfo linked = host.control(page, control.linkedId);
        if (linked.exists)
        {
            return "it is the field of " + std::to_string(control.linkedId) + ", which takes " + rangeOf(linked);
        }
        return "the field refused it";
    }
    default:
        return "it shows a text, and --set sets only controls that take a value or a click";
    }
}

// Why control `id` did not take `value`, for the artist who asked for it.
std::string whyRefused(int id, const std::wstring& value)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    for (HWND page : host.rollupPages())
    {
        if (host.control(page, id).exists)
        {
            return whyRefusedOn(page, id, value);
        }
    }
    return "the modifier's rollups have no control " + std::to_string(id) +
           " (README lists the controls --set takes)";
}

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
                refused = "control " + std::to_string(id) + " cannot be set to " + utf16ToUtf8(value) + ": " +
                          whyRefused(id, value);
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
