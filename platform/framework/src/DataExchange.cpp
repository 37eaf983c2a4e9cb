// The exchange between a dialog's controls and its members.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Internal.h"

using afx::Lookup;
using afx::WindowState;

namespace {

// Thrown by CDataExchange::Fail and caught only in UpdateData: the exchange
// list is left in the middle, as the framework's failure does.
struct ExchangeAbandoned {};

}  // namespace

// Runs the exchange list in DoDataExchange, saving controls to members when `save` is TRUE and
// filling the controls otherwise. FALSE means there is no window or an entry failed; entries
// before the failed one have already been carried out and are not undone.
BOOL CWnd::UpdateData(BOOL save)
{
    afx::AssertUIThread();
    if (Lookup(m_hWnd) == nullptr) return FALSE;
    CDataExchange dx(this, save);
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeAbandoned&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd), m_hWndLastControl(nullptr), m_bEditLastControl(FALSE)
{
}

// Throws rather than returning null, so the DDX functions use the handle untested. It also records
// the control, which is where Fail sends the focus.
HWND CDataExchange::PrepareCtrl(int id)
{
    HWND h = m_pDlgWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (h == nullptr) {
        std::fprintf(stderr, "data exchange: the dialog has no control %d\n", id);
        throw ExchangeAbandoned{};
    }
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    HWND h = PrepareCtrl(id);
    // Set after PrepareCtrl, which clears it.
    m_bEditLastControl = TRUE;
    return h;
}

// Does not return: the throw unwinds through DoDataExchange to UpdateData. When saving, the user
// is first put back in the offending control, with an edit's whole text selected for retyping.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate && Lookup(m_hWndLastControl) != nullptr) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw ExchangeAbandoned{};
}

static void RequireKind(CDataExchange* pDX, HWND h, WindowKind kind, const char* what)
{
    WindowState* w = Lookup(h);
    if (w == nullptr || w->kind != kind) {
        std::fprintf(stderr, "data exchange: control %d is not %s\n", GetDlgCtrlID(h), what);
        // Not the user's fault: abandon without moving the focus.
        pDX->m_bEditLastControl = FALSE;
        // With a null handle the Lookup in Fail finds nothing, so Fail only throws.
        pDX->m_hWndLastControl = nullptr;
        pDX->Fail();
    }
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    HWND h = pDX->PrepareCtrl(id);
    RequireKind(pDX, h, WindowKind::ComboBox, "a combo box");
    if (pDX->m_bSaveAndValidate) {
        // With nothing selected, index becomes CB_ERR (-1).
        index = static_cast<int>(SendMessageA(h, CB_GETCURSEL, 0, 0));
    } else {
        // Widening through INT_PTR keeps the sign, so -1 arrives as -1 and clears the selection.
        SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(index)), 0);
    }
}

static std::string FullText(HWND h)
{
    // One extra place for the terminator: "abc" needs 4 characters, 3 are reported copied, and the
    // resize drops the terminator.
    std::string buf(static_cast<size_t>(GetWindowTextLengthA(h)) + 1, '\0');
    int n = GetWindowTextA(h, buf.data(), static_cast<int>(buf.size()));
    buf.resize(static_cast<size_t>(n));
    return buf;
}

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    HWND h = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = CString(FullText(h));
    else
        SetWindowTextA(h, value);
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks may stand around the number; nothing else may follow it.
static bool OnlyBlanksFrom(const char* p)
{
    while (IsBlank(*p)) ++p;
    return *p == '\0';
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    HWND h = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        std::string t = FullText(h);
        const char* p = t.c_str();
        while (IsBlank(*p)) ++p;
        char* end = nullptr;
        // strtol_l sets errno on overflow but does not clear it, so an old ERANGE would refuse a
        // good number.
        errno = 0;
        long v = strtol_l(p, &end, 10, afx::CLocale());
        // The INT limits are tested separately because long may be wider than int. " 42 " passes;
        // "", "42x" and "4 2" are refused, and value keeps its old content.
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX || !OnlyBlanksFrom(end)) {
            AfxMessageBox(AFX_IDP_PARSE_INT);
            pDX->Fail();
        }
        value = static_cast<int>(v);
    } else {
        CString t;
        t.Format("%d", value);
        SetWindowTextA(h, t);
    }
}

void DDX_Text(CDataExchange* pDX, int id, double& value)
{
    HWND h = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        std::string t = FullText(h);
        const char* p = t.c_str();
        while (IsBlank(*p)) ++p;
        char* end = nullptr;
        // In the C locale the decimal separator is a point whatever the user's locale: "1,5" stops
        // at the comma and is refused.
        double v = strtod_l(p, &end, afx::CLocale());
        if (end == p || !OnlyBlanksFrom(end)) {
            AfxMessageBox(AFX_IDP_PARSE_REAL);
            pDX->Fail();
        }
        value = v;
    } else {
        CString t;
        // Fifteen significant digits show 0.1 as "0.1", not 0.10000000000000001; a double that
        // needs more digits is read back rounded.
        t.Format("%.15g", value);
        SetWindowTextA(h, t);
    }
}
