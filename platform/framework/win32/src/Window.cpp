// Window objects over Win32 windows, and command routing through the
// message maps.
#include <map>

#include "Internal.h"

namespace {

// Objects by handle. `owned` are the control objects the framework made;
// they go when their dialog is destroyed.
struct Entry {
    CWnd* wnd;
    bool owned;
    HWND parent;  // of an owned control, when it was made
};

// A handle has at most one entry, which is how FromHandle returns the same object on repeated
// calls.
std::map<HWND, Entry>& Objects()
{
    static std::map<HWND, Entry> objects;
    return objects;
}

const char kWindowClass[] = "BrisandelFrameworkWindow";

LRESULT CALLBACK PlainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Create passes its object as the creation parameter. Attaching here, rather than after
    // CreateWindowExA returns, gives the object its handle before later creation messages such as
    // WM_CREATE arrive.
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        afx::Attach(static_cast<CWnd*>(cs->lpCreateParams), hWnd);
    } else if (message == WM_NCDESTROY) {
        // The last message a window receives. Clearing the object's handle here keeps its
        // destructor from destroying the window a second time.
        afx::Detach(hWnd);
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

bool RegisterPlainClass()
{
    // Registration runs once and its outcome is kept, so after a failure every later Create
    // returns FALSE.
    static const bool registered = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PlainWindowProc;
        // Must be the same instance that Create passes to CreateWindowExA, or the class is not
        // found.
        wc.hInstance = afx::FrameworkInstance();
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kWindowClass;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

// A control object of the kind a dialog's control is; the framework owns it.
class CFrameworkControl : public CWnd {};

}  // namespace

// Records the object as owned by its caller, so Detach and ForgetChildren will not delete it.
void afx::Attach(CWnd* wnd, HWND hWnd)
{
    if (wnd == nullptr || hWnd == nullptr) return;
    wnd->m_hWnd = hWnd;
    Objects()[hWnd] = Entry{wnd, false, nullptr};
}

void afx::Detach(HWND hWnd)
{
    auto& objects = Objects();
    auto it = objects.find(hWnd);
    if (it == objects.end()) return;
    // Cleared before the delete: with a handle still set, the destructor would call Detach again
    // for this entry and then destroy the window.
    it->second.wnd->m_hWnd = nullptr;
    if (it->second.owned) delete it->second.wnd;
    objects.erase(it);
}

void afx::ForgetChildren(HWND hWnd)
{
    // The children are gone by now, so their objects are found by the parent
    // recorded when they were made: their handles may already be reused.
    auto& objects = Objects();
    for (auto it = objects.begin(); it != objects.end();) {
        if (it->second.owned && it->second.parent == hWnd) {
            it->second.wnd->m_hWnd = nullptr;
            delete it->second.wnd;
            // erase returns the next valid iterator, so only the other branch advances.
            it = objects.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the registered object, or makes one that the framework owns. Callers must not delete it,
// nor keep it past the destruction of the parent dialog, when ForgetChildren frees it.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == nullptr || !::IsWindow(hWnd)) return nullptr;
    auto& objects = Objects();
    auto it = objects.find(hWnd);
    if (it != objects.end()) return it->second.wnd;
    CWnd* wnd = new CFrameworkControl;
    wnd->m_hWnd = hWnd;
    objects[hWnd] = Entry{wnd, true, ::GetParent(hWnd)};
    return wnd;
}

CObject::~CObject() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The null base link ends the walk in OnCmdMsg, and the zero entry ends the scan of this map.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the object's own map first, then each base map in turn, and stops at the first entry
// matching both id and notification code. A derived class's entry therefore hides a base entry for
// the same pair. FALSE means that no map had a handler.
BOOL CCmdTarget::OnCmdMsg(UINT nID, UINT nCode)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage == WM_COMMAND && e->nID == nID && e->nCode == nCode) {
                (this->*(e->pfn))();
                return TRUE;
            }
        }
    }
    return FALSE;
}

CWnd::CWnd() : m_hWnd(nullptr) {}

CWnd::~CWnd()
{
    if (m_hWnd != nullptr) {
        const HWND h = m_hWnd;
        // Detached first, so the WM_NCDESTROY sent during destruction finds no entry and does not
        // touch this half-destroyed object.
        afx::Detach(h);
        ::DestroyWindow(h);
    }
}

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWnd::Create(const char*, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // An object holds one window at a time; it can create another once the first is destroyed and
    // its handle cleared.
    if (m_hWnd != nullptr || !RegisterPlainClass()) return FALSE;
    const HWND parentHwnd = parent != nullptr ? parent->m_hWnd : nullptr;
    // A parent object without a window is refused; passing its null handle on would ask for a
    // window with no parent.
    if (parent != nullptr && parentHwnd == nullptr) return FALSE;
    // Win32 reads this argument as the control id for a child window and as a menu handle
    // otherwise, so id is used only with WS_CHILD.
    const HMENU menu = (style & WS_CHILD) != 0 ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    // The rectangle gives edges while Win32 wants a size: left 10 and right 110 make a width of
    // 100.
    const HWND h = ::CreateWindowExA(0, kWindowClass, windowName != nullptr ? windowName : "", style, rect.left,
                                     rect.top, rect.right - rect.left, rect.bottom - rect.top, parentHwnd, menu,
                                     afx::FrameworkInstance(), this);
    return h != nullptr ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// An id with no control yields a null handle, which FromHandle turns into a null pointer, so
// callers must test the result.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

BOOL CWnd::ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

BOOL CWnd::InvalidateRect(const RECT* rect, BOOL erase) { return ::InvalidateRect(m_hWnd, rect, erase); }

void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text != nullptr ? text : ""); }

int CWnd::GetWindowText(char* buf, int maxCount) const { return ::GetWindowTextA(m_hWnd, buf, maxCount); }

void CWnd::GetWindowText(CString& text) const
{
    const int length = ::GetWindowTextLengthA(m_hWnd);
    // The reported length excludes the terminator, hence the extra byte: "45.5" reports 4 and
    // needs 5. The length can exceed what is then copied, so the buffer is trimmed to the count
    // actually returned.
    std::string buf(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    const int n = ::GetWindowTextA(m_hWnd, buf.data(), static_cast<int>(buf.size()));
    buf.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    text = CString(buf);
}

// Returns the window that had the focus before, or null if there was none.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

void CWnd::DoDataExchange(CDataExchange*) {}
