// Message boxes and modal dialogs go to the prompt handler the host installs.
#include <cstdio>

#include "Internal.h"

namespace {

CPromptHandler& DefaultHandler()
{
    static CPromptHandler* handler = new CPromptHandler;
    return *handler;
}

}  // namespace

CPromptHandler::~CPromptHandler() = default;

int CPromptHandler::OnMessageBox(const char* text, UINT type, UINT)
{
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
    switch (type & MB_TYPEMASK) {
    case 2: return IDABORT;  // abort, retry, ignore
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case 5: return IDRETRY;  // retry, cancel
    default: return IDOK;
    }
}

void CPromptHandler::OnModalDialog(CDialog& dlg)
{
    CString title;
    dlg.GetWindowText(title);
    std::fprintf(stderr, "dialog \"%s\" (%u) needs an answer; OK\n", title.GetString(), dlg.m_nIDTemplate);
    // As a user pressing OK: the dialog's own validation runs, and a dialog
    // that refuses its values is then closed as by its close box.
    dlg.OnOK();
}

CPromptHandler* AfxSetPromptHandler(CPromptHandler* handler)
{
    afx::AssertUIThread();
    CPromptHandler* previous = afx::State().prompt;
    afx::State().prompt = handler;
    return previous;
}

CPromptHandler* AfxGetPromptHandler()
{
    afx::AssertUIThread();
    CPromptHandler* h = afx::State().prompt;
    return h != nullptr ? h : &DefaultHandler();
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT)
{
    const char* text = AfxFindString(idPrompt);
    if (text == nullptr) {
        std::fprintf(stderr, "message box: no module has string %u\n", idPrompt);
        return 0;
    }
    return AfxGetPromptHandler()->OnMessageBox(text, type, idPrompt);
}

int AfxMessageBox(const char* text, UINT type, UINT)
{
    return AfxGetPromptHandler()->OnMessageBox(text != nullptr ? text : "", type, 0);
}
