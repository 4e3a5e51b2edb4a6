// The host's custom controls: sliders and spinners linked to an edit field, and the edit field
// itself. A control is set up on a dialog's control ids and reached through an interface that the
// plug-in releases when it is done. The control notifies its dialog with the messages below
// (wParam: the control id in the low word; lParam: 0).
#pragma once

#include <hostsdk/win32_dialogs.h>

#pragma GCC visibility push(default)

constexpr UINT CC_SPINNER_CHANGE = 1624;
constexpr UINT CC_SPINNER_BUTTONUP = 1626;
constexpr UINT CC_SLIDER_CHANGE = 1635;
constexpr UINT CC_SLIDER_BUTTONUP = 1637;
constexpr UINT WM_CUSTEDIT_ENTER = 1709;

// What sliders and spinners share: a value between limits with a reset value (restored by a
// right-click) that the linked edit field shows.
class ICustomValueControl
{
public:
    ICustomValueControl(HWND dialog, int id) : m_Dialog(dialog), m_Id(id) {}
    // Sets the value (clamped to the limits) and the edit field's text; with `notify` the
    // dialog gets the control's change message.
    void SetValue(int value, BOOL notify);
    void SetValue(float value, BOOL notify);
    int GetIVal() const;
    float GetFVal() const;
    void SetResetValue(int value);
    void SetResetValue(float value);
    int id() const { return m_Id; }

protected:
    HWND m_Dialog;
    int m_Id;
};

class ISliderControl : public ICustomValueControl
{
public:
    using ICustomValueControl::ICustomValueControl;
};

class ISpinnerControl : public ICustomValueControl
{
public:
    using ICustomValueControl::ICustomValueControl;
};

class ICustEdit
{
public:
    ICustEdit(HWND dialog, int id) : m_Dialog(dialog), m_Id(id) {}
    int GetInt() const;
    float GetFloat() const;
    void SetText(const wchar_t* text);

private:
    HWND m_Dialog;
    int m_Id;
};

// Makes control `sliderId` of `dialog` a slider over [min, max] linked to edit field `editId`,
// showing `value`. Null when the dialog lacks either control.
ISliderControl* SetupIntSlider(HWND dialog, int sliderId, int editId, int min, int max, int value, int segments);
ISliderControl* SetupFloatSlider(HWND dialog, int sliderId, int editId, float min, float max, float value,
                                 int segments);
// Spinners; `step` is the change of one click.
ISpinnerControl* SetupIntSpinner(HWND dialog, int spinnerId, int editId, int min, int max, int value);
ISpinnerControl* SetupFloatSpinner(HWND dialog, int spinnerId, int editId, float min, float max, float value,
                                   float step);
// The interface of an edit field's window; null for a window that is not an edit field.
ICustEdit* GetICustEdit(HWND edit);
void ReleaseISlider(ISliderControl* control);
void ReleaseISpinner(ISpinnerControl* control);
void ReleaseICustEdit(ICustEdit* control);

#pragma GCC visibility pop
