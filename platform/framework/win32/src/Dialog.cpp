// Dialogs from template resources through the Win32 dialog manager, their
// initial-data blocks, and the data exchange's control look-up and failure.
#include <cstring>

#include "Internal.h"

namespace {

// The initial-data layout: records of a 16-bit control id, a 16-bit message,
// a 32-bit data length and the data, ended by a zero control id. Messages
// are kept in their 16-bit Windows numbering, as resource editors write
// them; the two add-string codes map to their Win32 numbers.
constexpr WORD kOldListAddString = 0x0401;
constexpr WORD kOldComboAddString = 0x0403;

void ApplyInitData(HWND hDlg, HINSTANCE module, UINT templateId)
{
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(RT_DLGINIT));
    if (found == nullptr) return;
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* p = static_cast<const unsigned char*>(LockResource(loaded));
    if (p == nullptr) return;
    const DWORD size = SizeofResource(module, found);
    DWORD at = 0;
    while (at + 2 <= size) {
        WORD control = 0, message = 0;
        DWORD length = 0;
        std::memcpy(&control, p + at, 2);
        if (control == 0 || at + 8 > size) break;
        std::memcpy(&message, p + at + 2, 2);
        std::memcpy(&length, p + at + 4, 4);
        at += 8;
        if (length > size - at) break;
        UINT msg = message;
        if (message == kOldComboAddString) msg = CB_ADDSTRING;
        if (message == kOldListAddString) msg = LB_ADDSTRING;
        // The data is the string with its terminator.
        const std::string text(reinterpret_cast<const char*>(p + at), length);
        if (msg == CB_ADDSTRING || msg == LB_ADDSTRING)
            SendDlgItemMessageA(hDlg, control, msg, 0, reinterpret_cast<LPARAM>(text.c_str()));
        at += length;
    }
}

INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* dlg = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(dlg));
        afx::Attach(dlg, hDlg);
        return dlg->OnInitDialog();
    }
    auto* dlg = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hDlg, DWLP_USER));
    if (dlg == nullptr) return FALSE;
    switch (message) {
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (dlg->OnCmdMsg(id, code)) return TRUE;
        if (code == BN_CLICKED && id == IDOK) {
            dlg->OnOK();
            return TRUE;
        }
        if (code == BN_CLICKED && id == IDCANCEL) {
            dlg->OnCancel();
            return TRUE;
        }
        return FALSE;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrA(hDlg, DWLP_USER, 0);
        afx::ForgetChildren(hDlg);
        afx::Detach(hDlg);
        return FALSE;
    default: return FALSE;
    }
}

// The module that the dialog being created comes from: WM_INITDIALOG, and
// with it OnInitDialog, runs within the creating call.
thread_local HINSTANCE t_templateModule = nullptr;

}  // namespace

CDialog::CDialog() : m_nIDTemplate(0), m_pParentWnd(nullptr), m_bModal(FALSE) {}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent), m_bModal(FALSE) {}

CDialog::~CDialog() = default;

const AFX_MSGMAP* CDialog::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CDialog::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd != nullptr) return FALSE;
    const HINSTANCE module = AfxFindDialogModule(templateId);
    if (module == nullptr) return FALSE;
    m_nIDTemplate = templateId;
    if (parent != nullptr) m_pParentWnd = parent;
    const HWND parentHwnd = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    m_bModal = FALSE;
    const HINSTANCE previous = t_templateModule;
    t_templateModule = module;
    const HWND h = CreateDialogParamA(module, MAKEINTRESOURCEA(templateId), parentHwnd, DialogProc,
                                      reinterpret_cast<LPARAM>(this));
    t_templateModule = previous;
    return h != nullptr ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd != nullptr) return -1;
    const HINSTANCE module = AfxFindDialogModule(m_nIDTemplate);
    if (module == nullptr) return -1;
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr)
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    m_bModal = TRUE;
    const HINSTANCE previous = t_templateModule;
    t_templateModule = module;
    const INT_PTR result =
        DialogBoxParamA(module, MAKEINTRESOURCEA(m_nIDTemplate), owner, DialogProc, reinterpret_cast<LPARAM>(this));
    t_templateModule = previous;
    m_bModal = FALSE;
    return result;
}

void CDialog::EndDialog(int result)
{
    if (m_hWnd == nullptr) return;
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::OnInitDialog()
{
    // WM_INITDIALOG comes within CreateDialogParamA or DialogBoxParamA, so
    // the template's module is still the one being created from.
    if (t_templateModule != nullptr) ApplyInitData(m_hWnd, t_templateModule, m_nIDTemplate);
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd), m_hWndLastControl(nullptr), m_bEditLastControl(FALSE)
{
}

HWND CDataExchange::FindCtrl(int id, BOOL edit)
{
    const HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (h == nullptr) return nullptr;
    m_hWndLastControl = h;
    m_bEditLastControl = edit;
    return h;
}

void CDataExchange::PrepareFailure()
{
    if (!m_bSaveAndValidate || m_hWndLastControl == nullptr) return;
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
}
