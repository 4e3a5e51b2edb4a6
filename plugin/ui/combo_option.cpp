/*
 * Implements the combo descriptor: it fills a combo box with its item labels and keeps one tooltip
 * that describes the selected item, rebuilt only when the bound option changes. shownValue starts
 * at, and release resets it to, items.size(), a row no item has. The next updateTooltip therefore
 * builds a tooltip unless the option itself holds that count.
 */
#include "combo_option.h"

#include "plugin/module/module_entry.h"
#include "rollup_controls.h"

#include <hostsdk/win32_dialogs.h>

#include <cwctype>

namespace nelmora
{

ComboItemT::ComboItemT(const wchar_t* itemLabel, int itemHelpId) : label(itemLabel), upperLabel(itemLabel), helpId(itemHelpId)
{
    for (wchar_t& c : upperLabel)
    {
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    }
}

ComboOptionT::ComboOptionT(int id, int help, std::initializer_list<ComboItemT> comboItems, int* boundOption)
    : comboId(id), helpId(help), items(comboItems), shownValue(static_cast<int>(items.size())), option(boundOption)
{
}

void ComboOptionT::fill(HWND dialog)
{
    for (const ComboItemT& item : items)
    {
        SendDlgItemMessageW(dialog, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.label));
    }
    updateTooltip(dialog);
}

void ComboOptionT::updateTooltip(HWND dialog)
{
    // Repeated updates with an unchanged value do nothing; release is what forces a rebuild.
    if (*option == shownValue)
    {
        return;
    }
    shownValue = *option;
    const wchar_t* intro = loadResourceString(helpId);
    std::wstring text = intro != nullptr ? intro : L"";
    // The option should hold a row; one that does not (a scene read as stored) shows no item.
    if (shownValue >= 0 && shownValue < static_cast<int>(items.size()))
    {
        const ComboItemT& item = items[static_cast<std::size_t>(shownValue)];
        if (!text.empty())
        {
            text += L"\n\n";
        }
        text += item.upperLabel;
        const wchar_t* help = item.helpId != 0 ? loadResourceString(item.helpId) : nullptr;
        if (help != nullptr && *help != L'\0')
        {
            text += L": ";
            text += help;
        }
    }
    // The old tooltip is destroyed first, so each combo has at most one.
    if (tooltip != nullptr)
    {
        DestroyWindow(tooltip);
    }
    // createTooltip may return null; the value still counts as shown, so no retry happens until
    // the value changes.
    tooltip = createTooltip(dialog, comboId, text.c_str(), false);
}

void ComboOptionT::release()
{
    shownValue = static_cast<int>(items.size());
    if (tooltip != nullptr)
    {
        DestroyWindow(tooltip);
    }
    tooltip = nullptr;
}

} // namespace nelmora
