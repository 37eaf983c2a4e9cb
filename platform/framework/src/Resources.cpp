// Module handles, the resource search list and the extension-module records.
#include <algorithm>

#include "Internal.h"

namespace {

// The framework's own resources, searched last.
const StringResource kFrameworkStrings[] = {
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_REAL, "Please enter a number."},
};

const ModuleResources kFrameworkResources = {"framework", {}, {}, kFrameworkStrings};

// Compares the handle's value with the registered records and never dereferences it, so an unknown
// handle gives null just as a null one does.
const afx::ModuleHandle* HandleOf(HINSTANCE h)
{
    if (h == nullptr) return nullptr;
    for (const auto& m : afx::State().modules)
        if (reinterpret_cast<HINSTANCE>(m.get()) == h) return m.get();
    return nullptr;
}

// The modules in search order.
std::vector<const ModuleResources*> SearchList()
{
    afx::FrameworkState& s = afx::State();
    std::vector<const ModuleResources*> list;
    // Handles that are null or unregistered add nothing, so callers can use each list element
    // without a null check.
    auto add = [&list](HINSTANCE h) {
        if (const afx::ModuleHandle* m = HandleOf(h)) list.push_back(m->resources);
    };
    add(s.appResources);
    // Two passes put the system libraries after the others, each group in link order. With A
    // (system), B and C linked in that order, the search runs: application, B, C, A, framework.
    for (CDynLinkLibrary* lib : s.libraries)
        if (!lib->m_bSystem) add(lib->m_hResource);
    for (CDynLinkLibrary* lib : s.libraries)
        if (lib->m_bSystem) add(lib->m_hResource);
    list.push_back(&kFrameworkResources);
    return list;
}

}  // namespace

HINSTANCE AfxMakeModuleHandle(const ModuleResources* resources)
{
    afx::AssertUIThread();
    if (resources == nullptr) return nullptr;
    auto& modules = afx::State().modules;
    // Registering the same resources again returns the first handle, so a module keeps one
    // identity.
    for (const auto& m : modules)
        if (m->resources == resources) return reinterpret_cast<HINSTANCE>(m.get());
    // The handle is the record's own address. Each record is allocated separately, so growing the
    // vector leaves earlier handles valid.
    modules.push_back(std::make_unique<afx::ModuleHandle>(afx::ModuleHandle{resources}));
    return reinterpret_cast<HINSTANCE>(modules.back().get());
}

const ModuleResources* AfxGetModuleResources(HINSTANCE module)
{
    afx::AssertUIThread();
    const afx::ModuleHandle* m = HandleOf(module);
    return m == nullptr ? nullptr : m->resources;
}

void AfxSetResourceHandle(HINSTANCE module)
{
    afx::AssertUIThread();
    // Stored unchecked: SearchList skips a null or unregistered handle, and the search then starts
    // at the libraries.
    afx::State().appResources = module;
}

HINSTANCE AfxGetResourceHandle()
{
    afx::AssertUIThread();
    return afx::State().appResources;
}

static const DialogTemplate* FindTemplateIn(const ModuleResources* r, UINT id)
{
    for (const DialogTemplate& t : r->dialogs)
        if (t.id == id) return &t;
    return nullptr;
}

const DialogTemplate* AfxFindDialogTemplate(UINT id)
{
    afx::AssertUIThread();
    for (const ModuleResources* r : SearchList())
        if (const DialogTemplate* t = FindTemplateIn(r, id)) return t;
    return nullptr;
}

const DialogInitData* AfxFindDialogInitData(UINT templateId)
{
    afx::AssertUIThread();
    for (const ModuleResources* r : SearchList()) {
        // The first module that has the template settles the answer. If it has no init data for
        // it, the result is null, even when a later module has data under the same id.
        if (FindTemplateIn(r, templateId) == nullptr) continue;
        for (const DialogInitData& d : r->initData)
            if (d.id == templateId) return &d;
        return nullptr;
    }
    return nullptr;
}

const char* AfxFindString(UINT id)
{
    afx::AssertUIThread();
    // A string found with null text comes back as "", so null means only that no module has the
    // id.
    for (const ModuleResources* r : SearchList())
        for (const StringResource& s : r->strings)
            if (s.id == id) return s.text != nullptr ? s.text : "";
    return nullptr;
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hInstance)
{
    afx::AssertUIThread();
    // A repeated call succeeds and keeps the first handle, whatever `hInstance` is now.
    if (state.bInitialized) return TRUE;
    if (HandleOf(hInstance) == nullptr) return FALSE;
    state.hModule = hInstance;
    state.hResource = hInstance;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all)
{
    afx::AssertUIThread();
    // Copy first: each destructor unlinks itself from the list.
    std::vector<CDynLinkLibrary*> libs = afx::State().libraries;
    // Without `all`, a null `hModule` matches nothing, so ending an uninitialized state deletes no
    // library. The records are deleted here, so they must come from `new`.
    for (CDynLinkLibrary* lib : libs)
        if (all || (state.hModule != nullptr && lib->m_hModule == state.hModule)) delete lib;
    // Clears `bInitialized` too, so the state can be initialized again.
    state = AFX_EXTENSION_MODULE{};
}

// Copies the handles as they are now: initialize `state` first, or the search skips this library.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(system)
{
    afx::AssertUIThread();
    afx::State().libraries.push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary()
{
    auto& libs = afx::State().libraries;
    libs.erase(std::remove(libs.begin(), libs.end(), this), libs.end());
}
