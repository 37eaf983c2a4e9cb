// Dialogs made from template resources: modeless creation, the modal run
// through the prompt handler, and the base initialisation.
#include <cstdio>

#include "Internal.h"

using afx::Lookup;
using afx::WindowState;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : CDialog(0, nullptr) {}

// Only stores the template id and parent; the window is made later by Create or DoModal.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_bModal(FALSE), m_bEnded(FALSE), m_nModalResult(-1)
{
}

// The derived part is already gone here, so virtual calls made during this destruction no longer
// reach a derived dialog's overrides.
CDialog::~CDialog()
{
    if (m_hWnd != nullptr) DestroyWindow();
}

static WindowKind KindOf(ControlKind k)
{
    switch (k) {
    case ControlKind::Static: return WindowKind::Static;
    case ControlKind::Edit: return WindowKind::Edit;
    case ControlKind::ComboBox: return WindowKind::ComboBox;
    case ControlKind::Button: return WindowKind::Button;
    }
    return WindowKind::Static;
}

// The caller takes ownership of the new object; CreateFromTemplate passes it on to the window
// state through ownsObject.
static CWnd* NewControlObject(ControlKind k)
{
    switch (k) {
    case ControlKind::Edit: return new CEdit;
    case ControlKind::ComboBox: return new CComboBox;
    case ControlKind::Button: return new CButton;
    case ControlKind::Static: break;
    }
    return new CStatic;
}

// Turns position and size into edges: x 10 with cx 50 gives right 60. The sums are made in int, so
// they cannot overflow short.
static RECT DialogRect(short x, short y, short cx, short cy)
{
    return RECT{x, y, static_cast<LONG>(x + cx), static_cast<LONG>(y + cy)};
}

// Shared by Create and DoModal. Every refusal comes before the first MakeWindow, so a failed call
// leaves neither a window nor changed dialog state.
BOOL CDialog::CreateFromTemplate(CWnd* parent, bool modal)
{
    afx::AssertUIThread();
    if (m_hWnd != nullptr) {
        std::fprintf(stderr, "dialog %u: already has a window\n", m_nIDTemplate);
        return FALSE;
    }
    const DialogTemplate* t = AfxFindDialogTemplate(m_nIDTemplate);
    if (t == nullptr) {
        std::fprintf(stderr, "dialog template %u not found in any module\n", m_nIDTemplate);
        return FALSE;
    }
    HWND parentWnd = nullptr;
    if (parent != nullptr) {
        parentWnd = parent->m_hWnd;
        if (Lookup(parentWnd) == nullptr) {
            std::fprintf(stderr, "dialog %u: the parent has no window\n", m_nIDTemplate);
            return FALSE;
        }
    }
    if ((t->style & WS_CHILD) != 0 && parentWnd == nullptr) {
        std::fprintf(stderr, "dialog %u: a child dialog needs a parent window\n", m_nIDTemplate);
        return FALSE;
    }

    WindowState& d = afx::MakeWindow(WindowKind::Dialog, parentWnd);
    d.object = this;
    d.text = t->title != nullptr ? t->title : "";
    // The dialog becomes visible only after its initialisation, as the
    // system's dialog manager does it.
    d.style = t->style & ~WS_VISIBLE;
    d.exStyle = t->exStyle;
    d.rect = DialogRect(t->x, t->y, t->cx, t->cy);
    d.templateId = t->id;
    // From here on the dialog is reached by handle; the reference d is not used again once further
    // windows are made.
    const HWND self = afx::ToHandle(d.handle);
    m_hWnd = self;
    m_bModal = modal ? TRUE : FALSE;
    m_bEnded = FALSE;
    m_nModalResult = -1;

    std::vector<HWND> made;
    for (const DialogControlTemplate& c : t->controls) {
        WindowState& w = afx::MakeWindow(KindOf(c.kind), self);
        w.object = NewControlObject(c.kind);
        w.ownsObject = true;
        w.id = c.id;
        // A combo box's text is its selected item; the template's is unused.
        if (c.kind != ControlKind::ComboBox) w.text = c.text != nullptr ? c.text : "";
        w.style = c.style;
        w.exStyle = c.exStyle;
        w.rect = DialogRect(c.x, c.y, c.cx, c.cy);
        w.object->m_hWnd = afx::ToHandle(w.handle);
        made.push_back(w.object->m_hWnd);
    }
    // Announced only when the whole dialog stands, parent first, so an observer told of the dialog
    // can already find all its controls.
    afx::Notify(self, WindowChange::Created);
    for (HWND h : made) afx::Notify(h, WindowChange::Created);

    // A FALSE from OnInitDialog leaves the focus alone, for a dialog that has set it itself.
    if (OnInitDialog()) {
        if (HWND first = GetNextDlgTabItem(m_hWnd, nullptr, FALSE)) ::SetFocus(first);
    }
    // m_hWnd is tested again because OnInitDialog may have destroyed the window; creation then
    // reports FALSE.
    if ((t->style & WS_VISIBLE) != 0 && m_hWnd != nullptr) ::ShowWindow(m_hWnd, SW_SHOW);
    return m_hWnd != nullptr ? TRUE : FALSE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    // A null parent keeps the one given to the constructor in the member, but the window is still
    // created without a parent.
    if (parent != nullptr) m_pParentWnd = parent;
    return CreateFromTemplate(parent, false);
}

// Returns the value given to EndDialog, or -1 when the dialog already has a window or cannot be
// created.
INT_PTR CDialog::DoModal()
{
    afx::AssertUIThread();
    if (m_hWnd != nullptr) return -1;
    CWnd* parent = m_pParentWnd;
    if (parent == nullptr) {
        if (CWinApp* app = AfxGetApp()) parent = app->m_pMainWnd;
    }
    // CreateFromTemplate refuses a parent without a window, so such a parent is dropped and the
    // dialog runs without one.
    if (parent != nullptr && Lookup(parent->m_hWnd) == nullptr) parent = nullptr;
    // Read before creation, which may move the focus to the dialog's first control.
    const HWND focusBefore = ::GetFocus();
    if (!CreateFromTemplate(parent, true)) {
        m_bModal = FALSE;
        return -1;
    }
    // The templates of modal dialogs are usually visible; a modal run shows
    // the dialog whatever its template says.
    ::ShowWindow(m_hWnd, SW_SHOW);
    // The modal run lasts exactly as long as this call; there is no message loop here.
    AfxGetPromptHandler()->OnModalDialog(*this);
    // A handler that leaves the dialog open has closed it from outside, as
    // the window's close box does.
    if (!m_bEnded && m_hWnd != nullptr) OnCancel();
    // An overridden OnCancel may decline to end the dialog. The run is over regardless, so
    // IDCANCEL becomes the result.
    if (!m_bEnded) EndDialog(IDCANCEL);
    DestroyWindow();
    // Cleared only now, because EndDialog uses it to choose between ending and hiding.
    m_bModal = FALSE;
    // The focus goes back where it was before the run, as when a modal
    // window closes and its owner is active again.
    if (IsWindow(focusBefore)) ::SetFocus(focusBefore);
    return m_nModalResult;
}

// A modal dialog is only marked as ended; its window and controls stay readable until DoModal
// destroys them. A modeless one is hidden and keeps its window, so it can be shown again.
void CDialog::EndDialog(int result)
{
    afx::AssertUIThread();
    m_nModalResult = result;
    if (m_bModal) {
        m_bEnded = TRUE;
        afx::Notify(m_hWnd, WindowChange::Ended);
    } else if (m_hWnd != nullptr)
        ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::OnInitDialog()
{
    // The lists are filled before UpdateData(FALSE) so that DDX_CBIndex has items to select: index
    // 2 on a still empty list would just clear the selection.
    if (const DialogInitData* init = AfxFindDialogInitData(m_nIDTemplate)) {
        for (const DialogInitRecord& r : init->records) {
            if (r.message != CB_ADDSTRING) continue;
            HWND h = ::GetDlgItem(m_hWnd, r.controlId);
            WindowState* w = Lookup(h);
            if (w == nullptr || w->kind != WindowKind::ComboBox) continue;
            SendMessageA(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.text));
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When the exchange fails the dialog stays open for the user to correct the entry.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

// Ends without UpdateData, so edits still in the controls do not reach the members.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
