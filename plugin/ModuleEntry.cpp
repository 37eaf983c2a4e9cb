// The module's load and unload step: it joins the host's dialog framework
// as an extension module, so that the framework finds the panel's template
// among this module's resources and the panel's profile calls reach the
// host's application object.
#include <new>

#include "AfxWin.h"
#ifndef _WIN32
#include "QuorvelResources.h"
#endif

namespace {

AFX_EXTENSION_MODULE g_brisandelModule = {FALSE, nullptr, nullptr};

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

}  // namespace

#ifdef _WIN32
// The system's loader calls the entry point as __stdcall.
#define BRISANDEL_ENTRY_CALL WINAPI
#else
#define BRISANDEL_ENTRY_CALL
#endif

// 1 keeps the module loaded, 0 refuses the load. Thread notifications
// (any other reason) do nothing.
extern "C" BOOL BRISANDEL_ENTRY_CALL DllMain(HINSTANCE hInstance, DWORD dwReason, void* /*lpReserved*/)
{
    if (dwReason == kProcessAttach) {
        if (!AfxInitExtensionModule(g_brisandelModule, hInstance)) return 0;
        // The framework owns the record from here and deletes it at the end
        // of the module. Without memory for it the module still loads.
        new (std::nothrow) CDynLinkLibrary(g_brisandelModule);
    } else if (dwReason == kProcessDetach) {
        AfxTermExtensionModule(g_brisandelModule, FALSE);
    }
    return 1;
}

#ifndef _WIN32
// Linux's loader calls no entry function, so the module calls its own when
// it is mapped and unmapped. A refused load cannot be reported from here: the
// module stays loaded, and the panel then cannot be created (Initialise
// returns 0).
namespace {

__attribute__((constructor)) void AttachModule()
{
    DllMain(AfxMakeModuleHandle(&g_quorvelResources), kProcessAttach, nullptr);
}

__attribute__((destructor)) void DetachModule()
{
    DllMain(AfxMakeModuleHandle(&g_quorvelResources), kProcessDetach, nullptr);
}

}  // namespace
#endif
