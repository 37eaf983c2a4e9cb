// The extension-module records, the library records and the resource search
// list.
#include <algorithm>

#include "Internal.h"

namespace {

// Built on first use, so a record constructed during static initialisation still finds a live
// list. Entries stay in order of construction, which decides who is searched first.
std::vector<CDynLinkLibrary*>& Libraries()
{
    static std::vector<CDynLinkLibrary*> libraries;
    return libraries;
}

HINSTANCE g_resourceHandle = nullptr;

}  // namespace

HINSTANCE afx::FrameworkInstance()
{
    HMODULE module = nullptr;
    // This function's own address identifies the module that contains it, whatever file name it
    // was loaded under. UNCHANGED_REFCOUNT takes no reference, so there is nothing to free later.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&afx::FrameworkInstance), &module);
    return module;
}

std::vector<HINSTANCE> afx::SearchList()
{
    std::vector<HINSTANCE> list;
    list.push_back(g_resourceHandle != nullptr ? g_resourceHandle : GetModuleHandleA(nullptr));
    // One pass per kind keeps link order within each. Linking A (system), then B and C (ordinary)
    // gives application, B, C, A, framework.
    for (int system = 0; system < 2; ++system)
        for (const CDynLinkLibrary* lib : Libraries())
            if ((lib->m_bSystem != FALSE) == (system != 0)) list.push_back(lib->m_hResource);
    list.push_back(FrameworkInstance());
    return list;
}

void AfxSetResourceHandle(HINSTANCE module) { g_resourceHandle = module; }

HINSTANCE AfxGetResourceHandle() { return g_resourceHandle != nullptr ? g_resourceHandle : GetModuleHandleA(nullptr); }

HINSTANCE AfxFindDialogModule(UINT id)
{
    for (HINSTANCE module : afx::SearchList())
        if (FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5)) != nullptr) return module;  // RT_DIALOG
    return nullptr;
}

BOOL AfxLoadStringResource(UINT id, std::string& text)
{
    for (HINSTANCE module : afx::SearchList()) {
        char buf[1024];
        const int n = LoadStringA(module, id, buf, static_cast<int>(sizeof buf));
        // Zero covers both a missing and an empty string, so an empty one does not end the search.
        // Text beyond 1023 characters is cut to fit the buffer.
        if (n > 0) {
            text.assign(buf, static_cast<std::size_t>(n));
            return TRUE;
        }
    }
    return FALSE;
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hInstance)
{
    // A repeated call succeeds but keeps the handles of the first one.
    if (state.bInitialized) return TRUE;
    if (hInstance == nullptr) return FALSE;
    state.hModule = hInstance;
    state.hResource = hInstance;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all)
{
    std::vector<CDynLinkLibrary*>& libs = Libraries();
    // Collected first because each destructor erases its record from libs, which would invalidate
    // a loop still running over it.
    std::vector<CDynLinkLibrary*> doomed;
    for (CDynLinkLibrary* lib : libs)
        if (all || lib->m_hModule == state.hModule) doomed.push_back(lib);
    for (CDynLinkLibrary* lib : doomed) delete lib;
    state = AFX_EXTENSION_MODULE{FALSE, nullptr, nullptr};
}

// Copies the handles, so the state must be initialised before a record is made from it.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(system)
{
    Libraries().push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary()
{
    std::vector<CDynLinkLibrary*>& libs = Libraries();
    libs.erase(std::remove(libs.begin(), libs.end(), this), libs.end());
}
