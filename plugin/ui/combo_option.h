// What binds a combo box of a rollup to an int option: its items with their help texts, the
// option it stores into and the tooltip that explains the current item.
#pragma once

#include <hostsdk/win32.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace nelmora
{

struct ComboItemT
{
    // `label` must outlive the item (a fixed text); helpId 0 or a missing text means none.
    ComboItemT(const wchar_t* label, int helpId);

    const wchar_t* label;
    std::wstring upperLabel; // the label with every character converted by towupper
    int helpId;
};

// The items of one combo box in row order; the row index is the option value.
using ComboItemListT = std::vector<ComboItemT>;

struct ComboOptionT
{
    // Binds combo box `comboId` (introduced by help text `helpId`) to `option`, which must
    // outlive the descriptor.
    ComboOptionT(int comboId, int helpId, std::initializer_list<ComboItemT> items, int* option);

    // Adds the labels to the combo box of `dialog` in row order, then updates the tooltip.
    void fill(HWND dialog);
    // When the option's value differs from the shown one: a new tooltip on the combo box with the
    // combo's introduction, an empty line, the item's label in capitals and ": " with the item's
    // explanation (when it has one). A value outside the rows gets the introduction alone.
    void updateTooltip(HWND dialog);
    // Destroys the tooltip; the next update makes a new one whatever the value.
    void release();

    int comboId;
    int helpId;
    ComboItemListT items;
    int shownValue;          // the value whose tooltip is shown; items.size() when none is
    int* option;
    HWND tooltip = nullptr;  // exists only while the rollup does
};

} // namespace nelmora
