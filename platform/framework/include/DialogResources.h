// Dialog-template resources as plain data that a module keeps with its code,
// the module handle made from them, and the extension-module records through
// which the framework finds them.
//
// Resources are looked up by id along the search list: first the
// application's own resources (AfxSetResourceHandle), then every linked
// library in the order linked (ordinary libraries before system ones), then
// the framework's own. The first module holding the id wins.
#pragma once

#include <cstddef>
#include <span>

#include "WinTypes.h"

enum class ControlKind {
    Static,  // label; static text
    Edit,
    ComboBox,
    Button,  // push button
};

// One control of a dialog template. Position and size are in dialog units;
// a label's id is -1. Texts may be null (empty).
struct DialogControlTemplate {
    ControlKind kind;
    int id;
    const char* text;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

// A dialog template. Null texts are empty (menu and windowClass null: none).
// The controls in template order are also the tab order.
struct DialogTemplate {
    UINT id;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    WORD pointSize;
    const char* faceName;
    const char* title;
    const char* menu;
    const char* windowClass;
    std::span<const DialogControlTemplate> controls;
};

// One record of a dialog's initial-data block (resource type RT_DLGINIT):
// the message sent to the control when the dialog initialises. Only
// CB_ADDSTRING is applied; records of other messages, or for controls the
// dialog lacks, are skipped.
struct DialogInitRecord {
    int controlId;
    UINT message;
    const char* text;
};

struct DialogInitData {
    UINT id;  // the id of the dialog template it belongs to
    std::span<const DialogInitRecord> records;
};

struct StringResource {
    UINT id;
    const char* text;
};

// A module's resource table. The framework keeps a pointer to it, so it
// must outlive the module's registration (static data of the module).
struct ModuleResources {
    const char* name;  // for messages only
    std::span<const DialogTemplate> dialogs;
    std::span<const DialogInitData> initData;
    std::span<const StringResource> strings;
};

// Linux has no resource sections: a module makes its instance handle from
// its own resource table. The same table always gives the same handle;
// null gives null. Handles live as long as the process.
AFX_API HINSTANCE AfxMakeModuleHandle(const ModuleResources* resources);
// The table behind a handle; null for a handle not made above.
AFX_API const ModuleResources* AfxGetModuleResources(HINSTANCE module);

// The application's own resources, searched first; null for none.
AFX_API void AfxSetResourceHandle(HINSTANCE module);
AFX_API HINSTANCE AfxGetResourceHandle();

// Look-up along the search list; null when no module has the id. The
// initial-data block is taken from the module that holds the template with
// that id (a block elsewhere does not belong to it).
AFX_API const DialogTemplate* AfxFindDialogTemplate(UINT id);
AFX_API const DialogInitData* AfxFindDialogInitData(UINT templateId);
AFX_API const char* AfxFindString(UINT id);

class CDynLinkLibrary;

// The extension-module record: one per module, zero-initialised (a static of
// the module), filled by AfxInitExtensionModule.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HINSTANCE hModule;
    HINSTANCE hResource;
};

// Joins a module to the framework. FALSE (the record unchanged) when
// hInstance was not made by AfxMakeModuleHandle. A second call for an
// initialised record returns TRUE and changes nothing.
AFX_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hInstance);
// Ends the module: deletes the library records made for this module (all
// modules' when `all` is TRUE), which removes their resources from the
// search list, and clears the record. Windows already made from them stay.
AFX_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// The library record: links a module's resources into the search list.
// Made with new; the framework owns it from then on and deletes it in
// AfxTermExtensionModule (never delete it yourself). A system library is
// searched after every ordinary one.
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
