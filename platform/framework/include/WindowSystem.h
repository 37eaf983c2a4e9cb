// The window system beneath the dialog framework: window state reached by
// handle. Every function accepts any handle; a null, destroyed or unknown
// one makes it fail (result 0 or FALSE) and changes nothing.
//
// The state is kept apart from its presentation: nothing here draws. A
// presentation (terminal or desktop) installs a CWindowObserver and redraws
// what it is told has changed.
#pragma once

#include "WinTypes.h"

// Validity of a handle.
AFX_API BOOL IsWindow(HWND hWnd);

// Text. GetWindowTextA copies at most maxCount - 1 characters and a
// terminator and returns the number of characters copied (0 and an empty
// buffer for an invalid window; nothing written when maxCount <= 0).
// GetWindowTextLengthA gives the full length, so a caller can read a text of
// any length with a buffer of that length plus one. A drop-down list's text
// is its selected item's, or empty when none is selected.
AFX_API int GetWindowTextA(HWND hWnd, char* buf, int maxCount);
AFX_API int GetWindowTextLengthA(HWND hWnd);
// Sets the text; an edit's selection then collapses to the start. Fails for
// a combo box, whose text is its selection. Raises no notification.
AFX_API BOOL SetWindowTextA(HWND hWnd, const char* text);

// Showing: returns non-zero if the window itself was visible before.
// SW_HIDE hides; SW_SHOW, SW_SHOWNORMAL and SW_SHOWNA show.
AFX_API BOOL ShowWindow(HWND hWnd, int cmdShow);
// Visible: the window and all its ancestors have WS_VISIBLE.
AFX_API BOOL IsWindowVisible(HWND hWnd);

// Enabling: returns non-zero if the window was disabled before (as Win32
// does), zero if it was enabled or is invalid.
AFX_API BOOL EnableWindow(HWND hWnd, BOOL enable);
AFX_API BOOL IsWindowEnabled(HWND hWnd);

// Marks the window for repainting (the whole client area when rect is null)
// and counts it; non-zero on success, zero for an invalid window.
AFX_API BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase);

// Keyboard focus: one window of the process, or none. SetFocus returns the
// window that had it before (null if none); a null handle removes the focus.
AFX_API HWND SetFocus(HWND hWnd);
AFX_API HWND GetFocus();

// Tree and identity.
AFX_API HWND GetParent(HWND hWnd);
AFX_API HWND GetDlgItem(HWND hDlg, int id);  // first child with that id
AFX_API int GetDlgCtrlID(HWND hWnd);         // 0 for an invalid window
AFX_API DWORD GetWindowStyle(HWND hWnd);     // 0 for an invalid window
AFX_API DWORD GetWindowExStyle(HWND hWnd);
// Position and size as created: dialog units for dialogs and controls,
// the caller's units for other windows.
AFX_API BOOL GetWindowRect(HWND hWnd, RECT* rect);
// The next (or previous) enabled, visible control with WS_TABSTOP after
// `hCtl` in the dialog's tab order, wrapping round; hCtl null starts at the
// beginning. Null when the dialog has no such control.
AFX_API HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous);

// Control messages handled: WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH;
// for edits EM_SETSEL (start, end; -1 end means to the end) and EM_GETSEL
// (LOWORD start, HIWORD end, also stored through wParam/lParam as DWORD*
// when non-null); for combo boxes CB_ADDSTRING (index of the new item,
// appended even with CBS_SORT), CB_GETCOUNT, CB_GETCURSEL (CB_ERR when none),
// CB_SETCURSEL (an index out of range, -1 included, clears the selection and
// returns CB_ERR), CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_RESETCONTENT. No message
// sent this way raises a notification. Others return 0.
AFX_API LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// What a presentation is told. Calls come on the user-interface thread,
// after the state has changed.
enum class WindowChange {
    Created,
    Destroyed,  // the handle is still valid during the call
    Text,
    Enabled,
    Visible,
    Focus,
    Selection,  // an edit's selected range or a combo box's current item
    Items,      // a combo box's list
    Invalidated,
    // A modal dialog was ended (EndDialog): a presentation closes its window
    // now; the framework destroys it when DoModal returns.
    Ended,
};

class AFX_API CWindowObserver {
public:
    virtual ~CWindowObserver();
    virtual void OnWindowChange(HWND hWnd, WindowChange change) = 0;
};

// Installs the presentation's observer (null: none); returns the previous one.
AFX_API CWindowObserver* AfxSetWindowObserver(CWindowObserver* observer);
