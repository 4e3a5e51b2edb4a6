// Dialogs of the Win32 subset the plug-in's pages use: a dialog procedure with its user data,
// controls by id (texts, buttons with icons, check boxes, combo and list boxes) with their enabled,
// shown and width state, tooltip windows, icons and the shell's open verb. The stand-in host makes
// dialogs only as rollup pages of the command panel (Interface::AddRollupPage).
#pragma once

#include <hostsdk/win32.h>

#include <cstdint>

#pragma GCC visibility push(default)

using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using WORD = std::uint16_t;
using DLGPROC = INT_PTR (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
struct HICON__;
using HICON = HICON__*;
using HANDLE = void*;

struct RECT
{
    int left;
    int top;
    int right;
    int bottom;
};

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

// The dialog's user data slot of SetWindowLongPtrW and GetWindowLongPtrW.
constexpr int GWLP_USERDATA = -21;

// Buttons: the click notification, check states and the image of an icon button.
constexpr WORD BN_CLICKED = 0;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_SETIMAGE = 0x00F7;
constexpr WPARAM IMAGE_ICON = 1;

// List box messages and notifications (the rows of a list box behave as a combo box's).
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;

// Combo box messages and notifications.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_SELENDOK = 9;

// Window styles, ShowWindow commands and SetWindowPos flags.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

// Tooltip windows: the class, its style, the tool record and the messages the plug-in sends.
constexpr const wchar_t* TOOLTIPS_CLASSW = L"tooltips_class32";
constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTM_SETDELAYTIME = 0x0403;
constexpr UINT TTM_SETMAXTIPWIDTH = 0x0418;
constexpr UINT TTM_ADDTOOLW = 0x0432;
constexpr WPARAM TTDT_AUTOPOP = 2;
constexpr WPARAM TTDT_INITIAL = 3;

struct TOOLINFOW
{
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;        // the window that owns the tool
    std::uintptr_t uId; // with TTF_IDISHWND: the tool's window
    wchar_t* lpszText;
};

constexpr WORD LOWORD(WPARAM value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(WPARAM value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }

// Sets the text of control `id` of dialog `dialog`. FALSE for an unknown dialog.
BOOL SetDlgItemTextW(HWND dialog, int id, const wchar_t* text);
// Calls the procedure of dialog `hwnd`; a control's window gets the control messages of
// SendDlgItemMessageW; a tooltip window answers TTM_ADDTOOLW (TRUE), TTM_SETMAXTIPWIDTH and
// TTM_SETDELAYTIME. 0 for an unknown window.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A message to control `id` of `dialog` (as SendMessageW to the control's window). Combo and list
// boxes answer CB_/LB_ADDSTRING (the new row's index), RESETCONTENT, GETCOUNT, GETCURSEL (-1
// without a selection) and SETCURSEL (the row, or -1 for a row outside the list, which clears the
// selection); buttons BM_SETCHECK, BM_GETCHECK and BM_SETIMAGE (the former image). Anything else: 0.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// The user data of a dialog (index GWLP_USERDATA); set returns the former value.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);

// Control `id` of `dialog`; null when the dialog has no such control.
HWND GetDlgItem(HWND dialog, int id);
// Enables or disables a control; returns TRUE when it was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Shows (any command but SW_HIDE) or hides a control; returns TRUE when it was shown before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
// Moves and sizes a control; the stand-in keeps position and z-order and honours only the size
// (without SWP_NOSIZE). FALSE for an unknown window.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// The control's client area: (0, 0) to (width, height) in pixels. FALSE for an unknown window.
BOOL GetClientRect(HWND hwnd, RECT* rect);
// Check state of a check box.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Makes a window. The stand-in makes only tooltip windows (class TOOLTIPS_CLASSW) owned by a
// dialog; anything else, or a missing owner, answers null.
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Destroys a tooltip window; FALSE for a window that does not exist (any more).
BOOL DestroyWindow(HWND hwnd);
// An icon resource of `instance` (IMAGE_ICON) at the given size; null when the module is unknown.
HANDLE LoadImageW(HINSTANCE instance, const wchar_t* name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);
// The resource name of a numeric id.
inline const wchar_t* MAKEINTRESOURCEW(int id) { return reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(id)); }
// Runs `verb` on `file` through the shell; the stand-in records the call and answers 42 (success).
HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand);

#pragma GCC visibility pop
