// The application object with its profile, and message boxes.
#include "Internal.h"

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(const char* appName)
    : m_pszAppName(nullptr), m_pMainWnd(nullptr), m_appName(appName != nullptr ? appName : "")
{
    m_pszAppName = m_appName.c_str();
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

void CWinApp::SetProfilePath(const char* path) { m_profilePath = path != nullptr ? path : ""; }

// Win32 puts a bare file name in the Windows folder.
static std::string ProfileFile(const std::string& path, const std::string& appName)
{
    if (!path.empty()) return path;
    return (appName.empty() ? std::string("brisandel") : appName) + ".ini";
}

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultText)
{
    const std::string file = ProfileFile(m_profilePath, m_appName);
    // The result is cut to the buffer less its terminator: grow until it fits.
    for (DWORD size = 256;; size *= 2) {
        std::string buf(size, '\0');
        const DWORD n = GetPrivateProfileStringA(section, entry, defaultText != nullptr ? defaultText : "", buf.data(),
                                                 size, file.c_str());
        if (n + 1 < size || size >= (1u << 20)) {
            buf.resize(n);
            return CString(buf);
        }
    }
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value)
{
    return WritePrivateProfileStringA(section, entry, value, ProfileFile(m_profilePath, m_appName).c_str());
}

int AfxMessageBox(const char* text, UINT type, UINT)
{
    HWND owner = GetActiveWindow();
    if (owner == nullptr && g_app != nullptr && g_app->m_pMainWnd != nullptr) owner = g_app->m_pMainWnd->m_hWnd;
    const char* caption = g_app != nullptr && g_app->m_pszAppName[0] != '\0' ? g_app->m_pszAppName : "Brisandel";
    return MessageBoxA(owner, text != nullptr ? text : "", caption, type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId)
{
    std::string text;
    if (!AfxLoadStringResource(idPrompt, text)) return 0;
    return AfxMessageBox(text.c_str(), type, helpId);
}
