// Modules and their resources on Windows. A module's dialog templates,
// initial-data blocks (type RT_DLGINIT) and strings are resources of its own
// file, compiled from its resource script. The extension-module records put
// a module on the framework's search list, so that templates and strings are
// found by id:
// the application's own resources (AfxSetResourceHandle, else the program's
// file), then every linked library in the order linked (ordinary before
// system ones), then the framework's own. The first module holding the id
// wins; an initial-data block is taken from the module that holds the
// template.
#pragma once

#include <string>

#include "WinTypes.h"

AFX_API void AfxSetResourceHandle(HINSTANCE module);
AFX_API HINSTANCE AfxGetResourceHandle();

// The module holding dialog template `id`, or null.
AFX_API HINSTANCE AfxFindDialogModule(UINT id);
// The text of string resource `id` along the search list; FALSE when no
// module has it.
AFX_API BOOL AfxLoadStringResource(UINT id, std::string& text);

class CDynLinkLibrary;

// The extension-module record: one per module, zero-initialised (a static of
// the module), filled by AfxInitExtensionModule.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HINSTANCE hModule;
    HINSTANCE hResource;
};

// Joins a module to the framework; FALSE for a null instance. A second call
// for an initialised record returns TRUE and changes nothing.
AFX_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hInstance);
// Ends the module: deletes the library records made for it (every module's
// when `all` is TRUE), which takes its resources off the search list.
AFX_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// The library record. Made with new; the framework owns it from then on.
class AFX_API CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system = FALSE);
    virtual ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    HINSTANCE m_hModule;
    HINSTANCE m_hResource;
    BOOL m_bSystem;
};
