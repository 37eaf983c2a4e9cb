// The dialog framework: window and dialog classes, data exchange, message
// maps, the application object with its profile, and message boxes.
//
// Everything runs on one user-interface thread: the first thread that uses
// the framework. Debug builds assert it on every entry.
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
inline constexpr UINT AFX_IDP_PARSE_INT = 0xF110;   // 61712: "Please enter an integer."
inline constexpr UINT AFX_IDP_PARSE_REAL = 0xF111;  // 61713: "Please enter a number."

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

// In the class declaration.
#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

// In one source file: BEGIN_MESSAGE_MAP, entries, END_MESSAGE_MAP. The map
// is chained to the base class's, which is searched after this one.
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

// Handlers take no arguments and return nothing.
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

// A window object. For a control of a dialog, the framework makes the object
// (of class CStatic, CEdit, CComboBox or CButton) and owns it; dialogs and
// other windows are the caller's objects. When a window is destroyed its
// children go with it and every object's m_hWnd becomes null; destroying the
// object destroys its window.
class AFX_API CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;

    // A plain window, for a host's main window. `parent` null makes a
    // top-level window; a parent without a window fails. className is not
    // used. FALSE when the object already has a window.
    BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL DestroyWindow();

    HWND GetSafeHwnd() const;
    // The object of a window; null for an invalid handle.
    static CWnd* FromHandle(HWND hWnd);

    // The child control with that id; null when there is none.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;

    BOOL EnableWindow(BOOL enable = TRUE);  // non-zero if it was disabled
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int cmdShow);  // non-zero if it was visible
    BOOL IsWindowVisible() const;
    BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void Invalidate(BOOL erase = TRUE);

    void SetWindowText(const char* text);
    int GetWindowText(char* buf, int maxCount) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;

    CWnd* SetFocus();  // returns the previous focus
    static CWnd* GetFocus();

    // Runs DoDataExchange. save TRUE copies the controls into the members and
    // stops at the first entry that fails (FALSE); FALSE copies the members
    // into the controls and returns TRUE. FALSE without running the list
    // when the object has no window, and whenever the list names a control
    // the dialog lacks.
    BOOL UpdateData(BOOL save = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

// Control classes: the class of the object GetDlgItem returns for a
// control of that kind, so a cast to it is sound.
class AFX_API CStatic : public CWnd {};

class AFX_API CEdit : public CWnd {
public:
    // end -1 means to the end of the text; the range is clamped to it.
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
};

class AFX_API CButton : public CWnd {};

class AFX_API CComboBox : public CWnd {
public:
    int AddString(const char* text);  // index of the new item
    int GetCount() const;
    int GetCurSel() const;                          // CB_ERR (-1) when none
    int SetCurSel(int index);                       // out of range clears; CB_ERR
    int GetLBText(int index, CString& text) const;  // CB_ERR if no such item
    void ResetContent();
};

// A dialog made from a template resource, as a modeless window (Create) or a
// modal one (DoModal).
class AFX_API CDialog : public CWnd {
public:
    CDialog();
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog and its controls from template `templateId` as a
    // modeless window of `parent` (a WS_CHILD template needs a parent window)
    // and runs OnInitDialog. Hidden unless the template style has WS_VISIBLE.
    // FALSE, reported on standard error, when the template is not found, the
    // parent has no window or the dialog already has one.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Creates the dialog from its template (parent: the constructor's, else
    // the application's main window), runs OnInitDialog and hands the dialog
    // to the prompt handler, which answers it through the user-side
    // interface. If the handler returns with the dialog still open, it is
    // closed as by its close box (OnCancel). The window is then destroyed
    // and the focus goes back to the window that had it before.
    // Returns the code given to EndDialog; -1 when the dialog cannot be made
    // (template missing) or is already open.
    INT_PTR DoModal();
    // Ends a modal dialog with `result`; a modeless one is hidden.
    void EndDialog(int result);
    BOOL IsModal() const { return m_bModal; }

    // Base initialisation: applies the template's initial-data block (its
    // add-string records fill the combo boxes) and loads the controls
    // (UpdateData(FALSE)). TRUE puts the focus on the first control in tab
    // order that can take it; return FALSE after setting the focus yourself.
    virtual BOOL OnInitDialog();
    // UpdateData(TRUE), then EndDialog(IDOK) only if it succeeded.
    virtual void OnOK();
    // EndDialog(IDCANCEL).
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    BOOL CreateFromTemplate(CWnd* parent, bool modal);

    BOOL m_bModal;
    BOOL m_bEnded;
    int m_nModalResult;
};

// ---------------------------------------------------------------------------
// Data exchange

// One run of a dialog's exchange list.
class AFX_API CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

    // Finds control `id` of the dialog, records it as the last prepared
    // control and gives its window. A missing control is a fault of the
    // exchange list: it is reported on standard error and the exchange is
    // abandoned as by Fail.
    HWND PrepareCtrl(int id);
    // As PrepareCtrl, and records that the control is an edit.
    HWND PrepareEditCtrl(int id);
    // Abandons the exchange: on a save, puts the focus on the last prepared
    // edit control and selects all its text; UpdateData then returns FALSE.
    // Does not return (it unwinds to UpdateData; use it only inside
    // DoDataExchange).
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl;
    BOOL m_bEditLastControl;
};

// The index of a combo box's current selection: a save stores it (-1 when
// none); a load selects that item (-1, or any index out of range, clears the
// selection). Raises no notification.
AFX_API void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// An edit's text as it stands.
AFX_API void DDX_Text(CDataExchange* pDX, int id, CString& value);
// Numbers in C notation ("%d"; "%.15g"). A save that does not read the whole
// text (blanks around it allowed) shows AFX_IDP_PARSE_INT or
// AFX_IDP_PARSE_REAL and fails.
AFX_API void DDX_Text(CDataExchange* pDX, int id, int& value);
AFX_API void DDX_Text(CDataExchange* pDX, int id, double& value);

// ---------------------------------------------------------------------------
// Message boxes and the prompt handler

// Answers every message box and modal dialog. The host installs its own;
// the default one prints a message box's text to standard error and answers
// its first button (IDOK for MB_OK and MB_OKCANCEL, IDYES for MB_YESNO...),
// and cancels a modal dialog (reporting its title on standard error).
class AFX_API CPromptHandler {
public:
    virtual ~CPromptHandler();
    // The button pressed. idPrompt is the string resource shown, or 0 for a
    // message given as text.
    virtual int OnMessageBox(const char* text, UINT type, UINT idPrompt);
    // Drives an open modal dialog through the user-side interface
    // (UserInput.h), usually ending with a click on IDOK or IDCANCEL.
    virtual void OnModalDialog(CDialog& dlg);
};

// Installs a handler (null: the default) and returns the previous one (null
// when it was the default). The framework does not own it.
AFX_API CPromptHandler* AfxSetPromptHandler(CPromptHandler* handler);
AFX_API CPromptHandler* AfxGetPromptHandler();  // never null

// Shows string resource idPrompt; 0 without a prompt when no module has it.
AFX_API int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
AFX_API int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

// ---------------------------------------------------------------------------
// The application object

// The host makes one; while it exists AfxGetApp returns it, to the host and
// to every module alike. Its profile is an INI file chosen by the host, or
// kept in memory (no file) until one is chosen.
class AFX_API CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Chooses the profile file; null or "" keeps the profile in memory (and
    // empties it). The file need not exist.
    void SetProfilePath(const char* path);
    const char* GetProfilePath() const;  // "" when in memory

    // The stored text, else `defaultText` (null: ""). A missing, unreadable
    // or malformed file reads as empty. The file is read on every call.
    CString GetProfileString(const char* section, const char* entry, const char* defaultText = nullptr);
    // Stores the text; value null deletes the entry, entry null the whole
    // section. Only the entry's lines change: every other line of the file
    // stays byte for byte. The whole file is replaced atomically (temporary
    // file in the same folder, flushed and synced, then renamed over it), so
    // a crash never leaves a truncated profile. FALSE when the file cannot
    // be written, or exists but cannot be read or is no profile (see
    // CheckProfileFile; it is then left alone), or a name or value holds a
    // line break.
    BOOL WriteProfileString(const char* section, const char* entry, const char* value);

    // TRUE when the profile's file is missing or can be read and rewritten
    // as a profile. Otherwise FALSE, with the reason in `problem`: it is a
    // folder or no regular file, it cannot be read, it holds a NUL or other
    // control byte, or its first line that is no comment or blank is
    // neither a [section] nor an entry (name = value).
    BOOL CheckProfileFile(CString* problem) const;

    // Makes the writes up to the matching EndProfileUpdate one update of
    // the file: the profile's folder stays locked from the first read to
    // the last rename, reads in between see the writes, and the file is
    // replaced once, so another process sees all of the writes or none and
    // none of its own writes is lost. Pairs nest. Begin is FALSE when the
    // file cannot be written (as WriteProfileString); End is FALSE when the
    // replacement failed, leaving the file as it was.
    BOOL BeginProfileUpdate();
    BOOL EndProfileUpdate();

    const char* m_pszAppName;
    CWnd* m_pMainWnd;

private:
    struct Profile;
    Profile* m_profile;
};

// The application object, or null when the host has made none.
AFX_API CWinApp* AfxGetApp();
