// The user's side of the window system, for hosts and tests: what a person
// at the screen would do, and read-back of what they would see.
//
// Actions are refused (FALSE, nothing changes) where a user could not make
// them: an invalid window, a disabled control, a control of the wrong kind.
// Visibility does not limit them, since nothing is drawn: a host may fill in
// a hidden panel. Notifications reach the dialog's message map only from
// these actions, never from code that sets text or selections.
#pragma once

#include <string>
#include <vector>

#include "AfxWin.h"

// Types into an edit: its whole text is replaced, as by selecting all and
// typing, and the caret ends after the text. Raises EN_CHANGE. A read-only
// edit refuses.
AFX_API BOOL UserTypeText(CWnd* edit, const char* text);
// Chooses item `index` of a combo box and raises CBN_SELCHANGE (also when
// it was already selected). FALSE for an index out of range.
AFX_API BOOL UserChooseItem(CWnd* combo, int index);
// Clicks a push button: raises BN_CLICKED. In a dialog the command for IDOK
// and IDCANCEL runs OnOK and OnCancel unless the dialog maps them itself.
AFX_API BOOL UserClick(CWnd* button);
// Moves the focus to a control, as by clicking into it.
AFX_API BOOL UserSetFocus(CWnd* control);
// Tab (or Shift+Tab): moves the focus to the next control in the dialog's
// tab order that is enabled, visible and has WS_TABSTOP.
AFX_API BOOL UserTab(CWnd* dialog, BOOL backwards = FALSE);

// The same, addressing the control by its dialog and id.
AFX_API BOOL UserTypeText(CWnd* dialog, int id, const char* text);
AFX_API BOOL UserChooseItem(CWnd* dialog, int id, int index);
AFX_API BOOL UserClick(CWnd* dialog, int id);

enum class WindowKind {
    Window,  // a plain window (a host's main window)
    Dialog,
    Static,
    Edit,
    ComboBox,
    Button,
};

// What a user would see of one window.
struct WindowSnapshot {
    bool valid = false;
    WindowKind kind = WindowKind::Window;
    int id = 0;           // control id; -1 for labels
    UINT templateId = 0;  // dialogs: the template made from
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {0, 0, 0, 0};  // x, y, x + cx, y + cy in dialog units
    bool enabled = false;
    bool visible = false;  // its own WS_VISIBLE
    bool focused = false;
    int selStart = 0;  // edits: selected range [selStart, selEnd)
    int selEnd = 0;
    std::vector<std::string> items;  // combo boxes
    int curSel = -1;
    unsigned invalidations = 0;  // how often it was invalidated
};

AFX_API WindowSnapshot GetWindowSnapshot(HWND hWnd);
AFX_API WindowSnapshot GetWindowSnapshot(const CWnd* wnd);

// A window's children in creation order (a dialog's controls in tab order).
AFX_API std::vector<CWnd*> GetChildWindows(const CWnd* parent);
// The first dialog among `parent`'s children made from template
// `templateId` (0: any template); null when there is none. This is how a
// host reaches a module's panel created under its window.
AFX_API CDialog* FindChildDialog(const CWnd* parent, UINT templateId = 0);

// Test hook of the profile: called with the temporary file, written and
// synced, just before it is renamed over the profile. Returning false stops
// the write there, as a crash would (the temporary file is removed and
// WriteProfileString returns FALSE). Null removes the hook.
typedef bool (*ProfileWriteHook)(const char* tempPath, const char* profilePath);
AFX_API void AfxSetProfileWriteHook(ProfileWriteHook hook);
