// Window state and the window-system functions over it, the class tree's
// root, command routing and the CWnd methods.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Internal.h"

namespace afx {

// Turns a handle into its state, or null once the window is gone. Code that runs callbacks should
// look the handle up again afterwards instead of keeping the pointer, because a callback can
// destroy the window.
WindowState* Lookup(HWND hWnd)
{
    if (hWnd == nullptr) return nullptr;
    auto& windows = State().windows;
    auto it = windows.find(FromHandle(hWnd));
    return it == windows.end() ? nullptr : it->second.get();
}

// Registers a new window and links it to its parent. The caller still has to fill in the object,
// style, text and id and then send Created, as CWnd::Create does. The map holds the state by
// unique_ptr, so the returned reference stays good when other windows are added.
WindowState& MakeWindow(WindowKind kind, HWND parent)
{
    FrameworkState& s = State();
    auto w = std::make_unique<WindowState>();
    w->handle = s.nextHandle++;
    w->kind = kind;
    w->parent = parent;
    WindowState& ref = *w;
    s.windows.emplace(w->handle, std::move(w));
    // Appending keeps children in creation order, which is also the tab order in GetNextDlgTabItem
    // and the search order in GetDlgItem.
    if (WindowState* p = Lookup(parent)) p->children.push_back(ToHandle(ref.handle));
    return ref;
}

// The observer runs inside this call, before the function that made the change returns.
void Notify(HWND hWnd, WindowChange change)
{
    if (CWindowObserver* o = State().observer) o->OnWindowChange(hWnd, change);
}

static void DestroyOne(HWND hWnd)
{
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return;
    Notify(hWnd, WindowChange::Destroyed);
    // Children first goes against the notification order of the real system
    // (parent first), but it lets each child unlink from a parent that
    // still exists.
    std::vector<HWND> children = w->children;
    // The loop runs over a copy because each child removes itself from w->children while it is
    // destroyed.
    for (HWND c : children) DestroyOne(c);
    // The observer or a child's destructor may already have destroyed this window, which would
    // leave w dangling, so it is looked up again.
    w = Lookup(hWnd);
    if (w == nullptr) return;
    FrameworkState& s = State();
    // Focus is dropped without a Focus notification; the observer has already been told Destroyed.
    if (s.focus == hWnd) s.focus = nullptr;
    if (WindowState* p = Lookup(w->parent)) {
        auto& pc = p->children;
        pc.erase(std::remove(pc.begin(), pc.end(), hWnd), pc.end());
    }
    CWnd* object = w->object;
    bool owns = w->ownsObject;
    // Take the entry out before touching the object, so that its destructor
    // sees a window that is already gone.
    std::unique_ptr<WindowState> dead = std::move(s.windows[w->handle]);
    // dead now owns the state, so the handle can still be read here and the state lives until the
    // function returns.
    s.windows.erase(dead->handle);
    if (object != nullptr) {
        // Clearing the handle first keeps CWnd's destructor from calling DestroyWindow for a
        // window that is already gone.
        object->m_hWnd = nullptr;
        if (owns) delete object;
    }
}

void DestroyTree(HWND hWnd) { DestroyOne(hWnd); }

// Delivers a control's notification to its parent's message map, identified by control id and
// code. It is dropped when the control has no parent or the parent has no object.
void SendCommand(const WindowState& control, UINT code)
{
    WindowState* parent = Lookup(control.parent);
    if (parent == nullptr || parent->object == nullptr) return;
    parent->object->OnCmdMsg(static_cast<UINT>(control.id), code);
}

}  // namespace afx

using afx::Lookup;
using afx::WindowState;

// ---------------------------------------------------------------------------
// Window-system functions

BOOL IsWindow(HWND hWnd)
{
    afx::AssertUIThread();
    return Lookup(hWnd) != nullptr;
}

// A combo box has no text of its own: its text is that of the selected item, or empty without a
// selection. The indexing relies on curSel being -1 or a valid index, which the code that changes
// curSel or clears the items must keep true.
static const std::string* TextOf(const WindowState& w)
{
    if (w.kind == WindowKind::ComboBox) {
        static const std::string empty;
        return w.curSel >= 0 ? &w.items[static_cast<size_t>(w.curSel)] : &empty;
    }
    return &w.text;
}

int GetWindowTextA(HWND hWnd, char* buf, int maxCount)
{
    afx::AssertUIThread();
    if (buf == nullptr || maxCount <= 0) return 0;
    buf[0] = '\0';
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return 0;
    const std::string& t = *TextOf(*w);
    // One place is kept for the terminator: "magnet" with maxCount 4 copies "mag" and returns 3.
    size_t n = std::min(t.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buf, t.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w == nullptr ? 0 : static_cast<int>(TextOf(*w)->size());
}

BOOL SetWindowTextA(HWND hWnd, const char* text)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    // A combo box's text follows from its selection, so it cannot be set directly.
    if (w == nullptr || w->kind == WindowKind::ComboBox) return FALSE;
    w->text = text != nullptr ? text : "";
    w->selStart = w->selEnd = 0;
    // Only the observer is told. The parent gets no EN_CHANGE for text set by the program;
    // UserTypeText sends that for typed text.
    afx::Notify(hWnd, WindowChange::Text);
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int cmdShow)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return FALSE;
    bool was = (w->style & WS_VISIBLE) != 0;
    bool show = cmdShow != SW_HIDE;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (show != was) afx::Notify(hWnd, WindowChange::Visible);
    // The result is the earlier visibility, not success, so FALSE can mean that the window was
    // hidden before or does not exist.
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return FALSE;
    // A window counts as visible only if its ancestors are too, so the walk climbs until a handle
    // no longer resolves, as a top-level window's null parent does.
    for (; w != nullptr; w = Lookup(w->parent))
        if ((w->style & WS_VISIBLE) == 0) return FALSE;
    return TRUE;
}

BOOL EnableWindow(HWND hWnd, BOOL enable)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return FALSE;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // Notifies on a real change only. For a disabled window and enable = TRUE, wasDisabled is true
    // and !enable is false, so they differ and the observer is told.
    if (wasDisabled != !enable) afx::Notify(hWnd, WindowChange::Enabled);
    // Reports whether the window was disabled before, so FALSE is the normal answer for one that
    // was enabled.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w != nullptr && (w->style & WS_DISABLED) == 0;
}

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    if (w == nullptr) return FALSE;
    // Nothing is painted: the call is counted, whatever the rectangle, and the count appears in
    // GetWindowSnapshot.
    ++w->invalidations;
    afx::Notify(hWnd, WindowChange::Invalidated);
    return TRUE;
}

HWND SetFocus(HWND hWnd)
{
    afx::AssertUIThread();
    afx::FrameworkState& s = afx::State();
    HWND previous = s.focus;
    // Null is allowed and takes the focus away; a handle that no longer exists leaves the focus
    // where it is.
    if (hWnd != nullptr && Lookup(hWnd) == nullptr) return nullptr;
    s.focus = hWnd;
    if (previous != hWnd) {
        // s.focus is already updated, so GetFocus returns the new window during both
        // notifications. The old window is told first, if it still exists.
        if (Lookup(previous) != nullptr) afx::Notify(previous, WindowChange::Focus);
        if (hWnd != nullptr) afx::Notify(hWnd, WindowChange::Focus);
    }
    return previous;
}

HWND GetFocus()
{
    afx::AssertUIThread();
    return afx::State().focus;
}

HWND GetParent(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w == nullptr ? nullptr : w->parent;
}

HWND GetDlgItem(HWND hDlg, int id)
{
    afx::AssertUIThread();
    WindowState* d = Lookup(hDlg);
    if (d == nullptr) return nullptr;
    // Searches direct children only; if several share an id, the one created first is returned.
    for (HWND c : d->children)
        if (WindowState* w = Lookup(c); w != nullptr && w->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w == nullptr ? 0 : w->id;
}

DWORD GetWindowStyle(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w == nullptr ? 0 : w->style;
}

DWORD GetWindowExStyle(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w == nullptr ? 0 : w->exStyle;
}

BOOL GetWindowRect(HWND hWnd, RECT* rect)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    if (w == nullptr || rect == nullptr) return FALSE;
    *rect = w->rect;
    return TRUE;
}

static bool CanTakeTab(HWND h)
{
    WindowState* w = Lookup(h);
    // Checks three bits at once: tab stop and visible must be set and disabled must be clear.
    return w != nullptr && (w->style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE);
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous)
{
    afx::AssertUIThread();
    WindowState* d = Lookup(hDlg);
    if (d == nullptr || d->children.empty()) return nullptr;
    const auto& c = d->children;
    const int n = static_cast<int>(c.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (c[static_cast<size_t>(i)] == hCtl) at = i;
    if (at < 0) at = previous ? 0 : n - 1;  // so the first step lands on an end
    // k runs up to n, so the starting control is tried last and is returned when it is the only
    // one that can take the focus.
    for (int k = 1; k <= n; ++k) {
        // Steps around the ring of children. With n = 3, going forwards from 2 gives (2 + 1) % 3 =
        // 0, and going backwards from 0 gives (0 - 1 + 6) % 3 = 2. Adding 2 * n keeps the left
        // side of % from going negative.
        int i = previous ? (at - k + 2 * n) % n : (at + k) % n;
        if (CanTakeTab(c[static_cast<size_t>(i)])) return c[static_cast<size_t>(i)];
    }
    return nullptr;
}

// Packs two values into one DWORD: lo = 2 and hi = 5 give 0x00050002. Each half has 16 bits, so
// positions above 65535 come back whole only through EM_GETSEL's pointers.
static DWORD MakeLong(int lo, int hi) { return (static_cast<DWORD>(hi) << 16) | (static_cast<DWORD>(lo) & 0xFFFFu); }

LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    // A missing window answers 0, which for some messages is also a valid result; callers that
    // need to tell them apart test the handle first.
    if (w == nullptr) return 0;
    switch (message) {
    case WM_SETTEXT: return SetWindowTextA(hWnd, reinterpret_cast<const char*>(lParam));
    case WM_GETTEXT: return GetWindowTextA(hWnd, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(hWnd);
    default: break;
    }
    if (w->kind == WindowKind::Edit) {
        const int len = static_cast<int>(w->text.size());
        switch (message) {
        case EM_SETSEL: {
            // The cast through INT_PTR brings back the sign of a negative start, since WPARAM is
            // unsigned.
            int a = static_cast<int>(static_cast<INT_PTR>(wParam));
            int b = static_cast<int>(lParam);
            if (a < 0) {  // a start of -1 removes the selection
                // Collapses the selection to its end: 2 to 5 becomes 5 to 5.
                w->selStart = w->selEnd;
            } else {
                // A negative or too large end means the end of the text, so with 8 characters a
                // request for 0 and -1 selects 0 to 8. The ends may come in either order: 6 and 2
                // are stored as 2 and 6.
                if (b < 0 || b > len) b = len;
                a = std::min(a, len);
                w->selStart = std::min(a, b);
                w->selEnd = std::max(a, b);
            }
            afx::Notify(hWnd, WindowChange::Selection);
            return 0;
        }
        case EM_GETSEL:
            // Either pointer may be null; the packed return value is given in any case.
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(w->selStart);
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(w->selEnd);
            return static_cast<LRESULT>(MakeLong(w->selStart, w->selEnd));
        default: return 0;
        }
    }
    if (w->kind == WindowKind::ComboBox) {
        const int count = static_cast<int>(w->items.size());
        switch (message) {
        case CB_ADDSTRING: {
            const char* t = reinterpret_cast<const char*>(lParam);
            w->items.emplace_back(t != nullptr ? t : "");
            afx::Notify(hWnd, WindowChange::Items);
            // count was taken before the item was added, so it is the new item's index: the fourth
            // item returns 3.
            return count;
        }
        case CB_GETCOUNT: return count;
        case CB_GETCURSEL: return w->curSel;
        case CB_SETCURSEL: {
            int i = static_cast<int>(static_cast<INT_PTR>(wParam));
            int before = w->curSel;
            // An index outside the list clears the selection, and the message then returns CB_ERR,
            // even when -1 was passed to clear it on purpose.
            w->curSel = (i >= 0 && i < count) ? i : -1;
            if (w->curSel != before) afx::Notify(hWnd, WindowChange::Selection);
            return w->curSel >= 0 ? w->curSel : CB_ERR;
        }
        case CB_GETLBTEXTLEN: {
            int i = static_cast<int>(static_cast<INT_PTR>(wParam));
            return (i >= 0 && i < count) ? static_cast<LRESULT>(w->items[static_cast<size_t>(i)].size()) : CB_ERR;
        }
        case CB_GETLBTEXT: {
            // The caller's buffer must hold CB_GETLBTEXTLEN + 1 characters.
            int i = static_cast<int>(static_cast<INT_PTR>(wParam));
            char* out = reinterpret_cast<char*>(lParam);
            if (i < 0 || i >= count || out == nullptr) return CB_ERR;
            const std::string& t = w->items[static_cast<size_t>(i)];
            // Copies the terminator as well, while the returned length leaves it out.
            std::memcpy(out, t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case CB_RESETCONTENT:
            w->items.clear();
            // The selection must go with the items, or TextOf would index an empty list. The
            // observer gets Items for both changes and no separate Selection.
            w->curSel = -1;
            afx::Notify(hWnd, WindowChange::Items);
            return 0;
        default: return 0;
        }
    }
    return 0;
}

CWindowObserver::~CWindowObserver() = default;

// Installs the one observer, or none for null, and returns the previous one so that the caller can
// put it back. The framework does not delete the observer here, so its owner must remove it before
// destroying it.
CWindowObserver* AfxSetWindowObserver(CWindowObserver* observer)
{
    afx::AssertUIThread();
    CWindowObserver* previous = afx::State().observer;
    afx::State().observer = observer;
    return previous;
}

// ---------------------------------------------------------------------------
// CObject, CCmdTarget

CObject::~CObject() = default;

// The end of each message map chain: its single entry with nMessage 0 stops the entry loop in
// OnCmdMsg, and its null base function stops the walk over the maps.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, UINT nCode)
{
    afx::AssertUIThread();
    // GetMessageMap gives the most derived class's map and the walk goes on to its bases, so a
    // derived handler hides a base handler for the same id and code.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            // The first match ends the search. Nothing in this object is used after the handler
            // returns, since a handler may destroy the window and its object.
            if (e->nMessage == WM_COMMAND && e->nCode == nCode && e->nID == nID) {
                (this->*(e->pfn))();
                return TRUE;
            }
        }
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// CWnd

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_hWnd(nullptr) {}

CWnd::~CWnd()
{
    // The handle is already null when DestroyOne is what deletes this object, so the window is not
    // destroyed twice.
    if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CWnd::Create(const char*, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    afx::AssertUIThread();
    // An object stands for one window at a time; it must be destroyed before Create can succeed
    // again. A null parent makes a top-level window, but a parent object without a live window is
    // refused.
    if (m_hWnd != nullptr) return FALSE;
    HWND parentWnd = nullptr;
    if (parent != nullptr) {
        parentWnd = parent->m_hWnd;
        if (Lookup(parentWnd) == nullptr) return FALSE;
    }
    WindowState& w = afx::MakeWindow(WindowKind::Window, parentWnd);
    w.object = this;
    w.text = windowName != nullptr ? windowName : "";
    w.style = style;
    w.rect = rect;
    w.id = static_cast<int>(id);
    m_hWnd = afx::ToHandle(w.handle);
    // Sent only when the state and m_hWnd are filled in, so the observer can already read the
    // whole window.
    afx::Notify(m_hWnd, WindowChange::Created);
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    afx::AssertUIThread();
    // A handle whose window is gone is cleared here and reported as FALSE.
    if (Lookup(m_hWnd) == nullptr) {
        m_hWnd = nullptr;
        return FALSE;
    }
    afx::DestroyTree(m_hWnd);
    m_hWnd = nullptr;
    return TRUE;
}

HWND CWnd::GetSafeHwnd() const { return m_hWnd; }

CWnd* CWnd::FromHandle(HWND hWnd)
{
    afx::AssertUIThread();
    WindowState* w = Lookup(hWnd);
    return w == nullptr ? nullptr : w->object;
}

// The leading :: is needed in these wrappers, because the members of the same name hide the window
// functions. With a null m_hWnd they pass on the functions' answers for a missing window.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
DWORD CWnd::GetStyle() const { return ::GetWindowStyle(m_hWnd); }
DWORD CWnd::GetExStyle() const { return ::GetWindowExStyle(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::InvalidateRect(const RECT* rect, BOOL erase) { return ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }
int CWnd::GetWindowText(char* buf, int maxCount) const { return ::GetWindowTextA(m_hWnd, buf, maxCount); }
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }

void CWnd::GetWindowText(CString& text) const
{
    // The extra byte is for the terminator; n leaves it out, so the CString gets the text alone,
    // or nothing for a missing window.
    std::string buf(static_cast<size_t>(GetWindowTextLength()) + 1, '\0');
    int n = ::GetWindowTextA(m_hWnd, buf.data(), static_cast<int>(buf.size()));
    text = CString(buf.data(), n);
}

// Returns the window that had the focus before, or null if there was none.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

// ---------------------------------------------------------------------------
// Controls

void CEdit::SetSel(int start, int end)
{
    // Widening through INT_PTR keeps a start of -1 recognisable after the trip through the
    // unsigned WPARAM.
    SendMessageA(m_hWnd, EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(start)), end);
}

void CEdit::GetSel(int& start, int& end) const
{
    // Zeroed because SendMessageA writes nothing for a missing window, which then reports 0 and 0.
    DWORD s = 0, e = 0;
    SendMessageA(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

int CComboBox::AddString(const char* text)
{
    // SendMessageA would answer 0 for a missing window, and that would look like the index of the
    // first item.
    if (Lookup(m_hWnd) == nullptr) return CB_ERR;
    return static_cast<int>(SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetCount() const { return static_cast<int>(SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }

int CComboBox::GetCurSel() const
{
    if (Lookup(m_hWnd) == nullptr) return CB_ERR;
    return static_cast<int>(SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int index)
{
    if (Lookup(m_hWnd) == nullptr) return CB_ERR;
    return static_cast<int>(SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(index)), 0));
}

int CComboBox::GetLBText(int index, CString& text) const
{
    // Reads the item from the window state, so no buffer has to be sized as CB_GETLBTEXT requires.
    // On CB_ERR, text is left as it was.
    WindowState* w = Lookup(m_hWnd);
    if (w == nullptr || index < 0 || index >= static_cast<int>(w->items.size())) return CB_ERR;
    text = CString(w->items[static_cast<size_t>(index)]);
    return text.GetLength();
}

void CComboBox::ResetContent() { SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }
