// The dialog framework over the Win32 dialog manager: window and dialog
// classes, data exchange, message maps, the application object with its
// profile, and message boxes for string resources.
//
// Each module links its own static C++ runtime, whose unwinder knows only
// that module's frames. A failing data exchange unwinds from the exchange
// routine to UpdateData, so those two and the control look-up between them
// are inline: the whole unwinding stays inside the module whose dialog it is.
#pragma once

#include <cstddef>

#include "AfxString.h"
#include "DialogResources.h"
#include "UserLocale.h"
#include "WinTypes.h"
#include "WindowSystem.h"

class CCmdTarget;
class CDataExchange;
class CDialog;
class CWinApp;

// String resources of the framework itself.
inline constexpr UINT AFX_IDP_PARSE_INT = 0xF110;   // 61712
inline constexpr UINT AFX_IDP_PARSE_REAL = 0xF111;  // 61713

// ---------------------------------------------------------------------------
// Message maps

typedef void (CCmdTarget::*AFX_PMSG)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_COMMAND; 0 ends the table
    UINT nCode;     // notification code
    UINT nID;       // control id
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        [[maybe_unused]] typedef theClass ThisClass;                                                                   \
        typedef baseClass TheBaseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, nullptr                                                                                               \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define ON_CONTROL(code, id, memberFxn)                                                                                \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

// ---------------------------------------------------------------------------
// Class tree

class AFX_API CObject {
public:
    virtual ~CObject();

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

class AFX_API CCmdTarget : public CObject {
public:
    // Routes a command (a control's notification) through the message map,
    // most derived class first. TRUE when a handler ran.
    virtual BOOL OnCmdMsg(UINT nID, UINT nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// A window object over a Win32 window. For a control of a dialog the
// framework makes the object and owns it until the dialog is destroyed;
// dialogs and other windows are the caller's objects.
class AFX_API CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;

    // A plain window of the framework's class, for a host's main window;
    // `parent` null makes a top-level window. className is not used.
    BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object of a window (made for a control on first use); null for an
    // invalid handle.
    static CWnd* FromHandle(HWND hWnd);

    CWnd* GetDlgItem(int id) const;  // null when there is none
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    BOOL EnableWindow(BOOL enable = TRUE);  // non-zero if it was disabled
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int cmdShow);  // non-zero if it was visible
    BOOL IsWindowVisible() const;
    BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE);

    void SetWindowText(const char* text);
    int GetWindowText(char* buf, int maxCount) const;
    void GetWindowText(CString& text) const;

    CWnd* SetFocus();

    // Runs DoDataExchange. save TRUE copies the controls into the members and
    // stops at the first entry that fails (FALSE); FALSE copies the members
    // into the controls. FALSE without running the list when the object has
    // no window.
    BOOL UpdateData(BOOL save = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

class AFX_API CDialog : public CWnd {
public:
    CDialog();
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // CreateDialogParamA from the module on the search list that holds
    // template `templateId`, as a modeless window of `parent`. OnInitDialog
    // runs during WM_INITDIALOG. Hidden unless the template has WS_VISIBLE.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // DialogBoxParamA from that module (owner: the constructor's parent,
    // else the application's main window); returns the code given to
    // EndDialog, -1 when the template is missing.
    INT_PTR DoModal();
    // Ends a modal dialog with `result`; a modeless one is hidden.
    void EndDialog(int result);

    // Base initialisation: applies the initial-data block of the template's
    // module and loads the controls (UpdateData(FALSE)). TRUE lets the
    // dialog manager put the focus on the first control.
    virtual BOOL OnInitDialog();
    // UpdateData(TRUE), then EndDialog(IDOK) only if it succeeded.
    virtual void OnOK();
    virtual void OnCancel();  // EndDialog(IDCANCEL)

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    BOOL m_bModal;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

// ---------------------------------------------------------------------------
// Data exchange

// Thrown by CDataExchange::Fail and caught by UpdateData, in one module.
struct CDataExchangeFailure {};

class AFX_API CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

    // The control with that id, recorded as the last prepared one. A control
    // missing from the dialog abandons the exchange.
    HWND PrepareCtrl(int id)
    {
        const HWND h = FindCtrl(id, FALSE);
        if (h == nullptr) Fail();
        return h;
    }
    HWND PrepareEditCtrl(int id)
    {
        const HWND h = FindCtrl(id, TRUE);
        if (h == nullptr) Fail();
        return h;
    }
    // Abandons the exchange: on a save, puts the focus on the last prepared
    // edit control and selects all its text; UpdateData then returns FALSE.
    [[noreturn]] void Fail()
    {
        PrepareFailure();
        throw CDataExchangeFailure{};
    }

    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl;
    BOOL m_bEditLastControl;

private:
    HWND FindCtrl(int id, BOOL edit);
    void PrepareFailure();
};

inline BOOL CWnd::UpdateData(BOOL save)
{
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return FALSE;
    CDataExchange dx(this, save);
    try {
        DoDataExchange(&dx);
    } catch (const CDataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

// The index of a combo box's current selection: a save stores it (-1 when
// none); a load selects that item (-1, or an index out of range, clears the
// selection). CB_SETCURSEL raises no notification.
inline void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    const HWND h = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// ---------------------------------------------------------------------------
// Message boxes

// MessageBoxA with string resource idPrompt, owned by the active window (else
// the application's main window), titled with the application's name. 0
// without a box when no module has the string.
AFX_API int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
AFX_API int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

// ---------------------------------------------------------------------------
// The application object

// The host makes one; while it exists AfxGetApp returns it, to the host and
// to every module alike. Its profile is an INI file, read and written with
// GetPrivateProfileStringA and WritePrivateProfileStringA: the file the host
// chooses with SetProfilePath (a full path), else the application's name
// with ".ini" in the Windows folder, as Win32 places a bare file name.
class AFX_API CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    void SetProfilePath(const char* path);
    const char* GetProfilePath() const { return m_profilePath.c_str(); }

    // The stored text, else `defaultText` (null: ""). (<windows.h> names
    // these two ...A, in the declaration and in every caller alike.)
    CString GetProfileString(const char* section, const char* entry, const char* defaultText = nullptr);
    BOOL WriteProfileString(const char* section, const char* entry, const char* value);

    const char* m_pszAppName;
    CWnd* m_pMainWnd;

private:
    std::string m_appName;
    std::string m_profilePath;
};

AFX_API CWinApp* AfxGetApp();
