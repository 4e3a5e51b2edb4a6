// Dialogs of the Win32 subset, as far as the plug-in's pages need them yet: a dialog procedure
// with its user data, texts of controls by id, and combo boxes. The stand-in host makes dialogs
// only as rollup pages of the command panel (Interface::AddRollupPage).
#pragma once

#include <hostsdk/win32.h>

#include <cstdint>

#pragma GCC visibility push(default)

using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using WORD = std::uint16_t;
using DLGPROC = INT_PTR (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

// The dialog's user data slot of SetWindowLongPtrW and GetWindowLongPtrW.
constexpr int GWLP_USERDATA = -21;

// Combo box messages and notifications.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;

constexpr WORD LOWORD(WPARAM value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(WPARAM value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }

// Sets the text of control `id` of dialog `dialog`. FALSE for an unknown dialog.
BOOL SetDlgItemTextW(HWND dialog, int id, const wchar_t* text);
// Calls the procedure of dialog `hwnd`; 0 for an unknown window.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A message to control `id` of `dialog`. Combo boxes answer CB_ADDSTRING (the new row's index),
// CB_RESETCONTENT, CB_GETCOUNT, CB_GETCURSEL (CB_ERR without a selection) and CB_SETCURSEL (the
// row, or CB_ERR for a row outside the list, which clears the selection). Anything else: 0.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// The user data of a dialog (index GWLP_USERDATA); set returns the former value.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);

#pragma GCC visibility pop
