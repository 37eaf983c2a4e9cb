// What a user does at the screen, and what they see.
#include "Internal.h"

using afx::Lookup;
using afx::WindowState;

namespace {

// Gives null for a null object, a destroyed window, a window of another kind or a disabled one, so
// the user actions need a single test.
WindowState* Usable(CWnd* wnd, WindowKind kind)
{
    if (wnd == nullptr) return nullptr;
    WindowState* w = Lookup(wnd->m_hWnd);
    if (w == nullptr || w->kind != kind || (w->style & WS_DISABLED) != 0) return nullptr;
    return w;
}

}  // namespace

BOOL UserTypeText(CWnd* edit, const char* text)
{
    afx::AssertUIThread();
    WindowState* w = Usable(edit, WindowKind::Edit);
    // Read-only refuses the user's typing here; SetWindowTextA does not look at the style, so the
    // program can still fill such an edit.
    if (w == nullptr || (w->style & ES_READONLY) != 0) return FALSE;
    const HWND h = edit->m_hWnd;
    ::SetFocus(h);
    w->text = text != nullptr ? text : "";
    // The typed text replaces the old one and the caret ends up behind it: "12.5" gives selStart =
    // selEnd = 4.
    w->selStart = w->selEnd = static_cast<int>(w->text.size());
    afx::Notify(h, WindowChange::Text);
    // Sent last, so that the parent's handler already reads the new text. The handler may destroy
    // the control, so w must not be used after this call.
    afx::SendCommand(*w, EN_CHANGE);
    return TRUE;
}

BOOL UserChooseItem(CWnd* combo, int index)
{
    afx::AssertUIThread();
    WindowState* w = Usable(combo, WindowKind::ComboBox);
    if (w == nullptr || index < 0 || index >= static_cast<int>(w->items.size())) return FALSE;
    const HWND h = combo->m_hWnd;
    ::SetFocus(h);
    // The observer hears of a real change only, but choosing the current item again still sends
    // CBN_SELCHANGE below.
    if (w->curSel != index) {
        w->curSel = index;
        afx::Notify(h, WindowChange::Selection);
    }
    afx::SendCommand(*w, CBN_SELCHANGE);
    return TRUE;
}

BOOL UserClick(CWnd* button)
{
    afx::AssertUIThread();
    WindowState* w = Usable(button, WindowKind::Button);
    if (w == nullptr) return FALSE;
    ::SetFocus(button->m_hWnd);
    afx::SendCommand(*w, BN_CLICKED);
    return TRUE;
}

BOOL UserSetFocus(CWnd* control)
{
    afx::AssertUIThread();
    if (control == nullptr) return FALSE;
    WindowState* w = Lookup(control->m_hWnd);
    // Any kind of window will do here, so the test is made directly instead of through Usable,
    // which demands one kind.
    if (w == nullptr || (w->style & WS_DISABLED) != 0) return FALSE;
    ::SetFocus(control->m_hWnd);
    return TRUE;
}

BOOL UserTab(CWnd* dialog, BOOL backwards)
{
    afx::AssertUIThread();
    if (dialog == nullptr || Lookup(dialog->m_hWnd) == nullptr) return FALSE;
    HWND focus = ::GetFocus();
    // Focus that is not on a direct child of this dialog counts as no focus, and tabbing then
    // starts from the first child, or the last when going backwards.
    if (::GetParent(focus) != dialog->m_hWnd) focus = nullptr;
    HWND next = GetNextDlgTabItem(dialog->m_hWnd, focus, backwards);
    if (next == nullptr) return FALSE;
    ::SetFocus(next);
    return TRUE;
}

BOOL UserTypeText(CWnd* dialog, int id, const char* text)
{
    // When the dialog has no control with this id, GetDlgItem gives null, which the other overload
    // turns into FALSE.
    return dialog != nullptr && UserTypeText(dialog->GetDlgItem(id), text);
}

BOOL UserChooseItem(CWnd* dialog, int id, int index)
{
    return dialog != nullptr && UserChooseItem(dialog->GetDlgItem(id), index);
}

BOOL UserClick(CWnd* dialog, int id) { return dialog != nullptr && UserClick(dialog->GetDlgItem(id)); }

WindowSnapshot GetWindowSnapshot(HWND hWnd)
{
    afx::AssertUIThread();
    WindowSnapshot s;
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return s;
    s.valid = true;
    s.kind = w->kind;
    s.id = w->id;
    s.templateId = w->templateId;
    s.text.resize(static_cast<size_t>(GetWindowTextLengthA(hWnd)));
    // The extra byte holds the terminator that GetWindowTextA writes. Going through these
    // functions rather than w->text gives a combo box's selected item as its text.
    std::string buf(s.text.size() + 1, '\0');
    GetWindowTextA(hWnd, buf.data(), static_cast<int>(buf.size()));
    s.text.assign(buf.c_str(), s.text.size());
    s.style = w->style;
    s.exStyle = w->exStyle;
    s.rect = w->rect;
    s.enabled = (w->style & WS_DISABLED) == 0;
    s.visible = (w->style & WS_VISIBLE) != 0;
    s.focused = ::GetFocus() == hWnd;
    s.selStart = w->selStart;
    s.selEnd = w->selEnd;
    s.items = w->items;
    s.curSel = w->curSel;
    s.invalidations = w->invalidations;
    return s;
}

WindowSnapshot GetWindowSnapshot(const CWnd* wnd) { return GetWindowSnapshot(wnd != nullptr ? wnd->m_hWnd : nullptr); }

std::vector<CWnd*> GetChildWindows(const CWnd* parent)
{
    afx::AssertUIThread();
    std::vector<CWnd*> out;
    WindowState* p = parent != nullptr ? Lookup(parent->m_hWnd) : nullptr;
    if (p == nullptr) return out;
    // The result follows creation order and covers direct children only; windows without a CWnd
    // object are left out.
    for (HWND c : p->children)
        if (WindowState* w = Lookup(c); w != nullptr && w->object != nullptr) out.push_back(w->object);
    return out;
}

CDialog* FindChildDialog(const CWnd* parent, UINT templateId)
{
    afx::AssertUIThread();
    WindowState* p = parent != nullptr ? Lookup(parent->m_hWnd) : nullptr;
    if (p == nullptr) return nullptr;
    for (HWND c : p->children) {
        WindowState* w = Lookup(c);
        // A templateId of 0 matches any child dialog, and the first in creation order wins. The
        // cast relies on the object of a Dialog window being a CDialog, so the kind must be tested
        // first.
        if (w != nullptr && w->kind == WindowKind::Dialog && w->object != nullptr &&
            (templateId == 0 || w->templateId == templateId))
            return static_cast<CDialog*>(w->object);
    }
    return nullptr;
}

void AfxSetProfileWriteHook(ProfileWriteHook hook)
{
    afx::AssertUIThread();
    afx::State().profileHook = hook;
}
