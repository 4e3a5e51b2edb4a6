/*
 * Builds combo-box options: each item keeps its label and an upper-cased copy, and each option
 * starts with a shown value of its item count, one past its last index.
 */
#include "combo_option.h"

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

} // namespace nelmora
