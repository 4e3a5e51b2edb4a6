// The UI thread's message queue and message boxes of the Win32 subset. The stand-in host keeps
// one queue: that of its UI thread. Message boxes are answered from a script (hostsim::HostApp)
// and every box is logged.
#pragma once

#include <hostsdk/win32.h>

#pragma GCC visibility push(default)

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_RETURN = 0x0D;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Looks at the UI thread's queue without waiting: copies the oldest message whose code lies in
// [filterMin, filterMax] (both 0: any message) into `msg`, removing it when `removeFlags` holds
// PM_REMOVE. Returns TRUE when such a message was waiting; other messages stay in their order.
// `hwnd` filters by window when not null.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);

// Appends a message to the UI thread's queue; callable from any thread. Always TRUE.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Button sets, icons and default buttons of message boxes.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_TYPEMASK = 0xF;

// Answers of message boxes.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal message box owned by `owner`. Returns the next scripted answer, or the box's
// default button (the first, or the second with MB_DEFBUTTON2) when the script is empty.
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

#pragma GCC visibility pop
