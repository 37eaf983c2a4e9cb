/*
 * Holds the resource tables of the test module and the fixture steps that put them in force for
 * each test. The tables join templates, initial combo box entries and strings into one
 * ModuleResources, which SetUp registers and links so that lookups by id can reach it. SetUp also
 * installs the counting prompt handler and creates the host window; TearDown undoes these steps.
 */
#include "TestModule.h"

namespace {

constexpr DWORD kLabel = 0x50020000;        // visible child static, group
constexpr DWORD kEditStyle = 0x50810080;    // visible child edit, border, tab stop
constexpr DWORD kComboStyle = 0x50210003;   // drop-down list, tab stop
constexpr DWORD kButtonStyle = 0x50010000;  // push button, tab stop

const DialogControlTemplate kSampleControls[] = {
    {ControlKind::Static, -1, "Value A:", 5, 3, 40, 10, kLabel, 0},
    {ControlKind::Edit, kEditA, "", 50, 1, 40, 12, kEditStyle, 0},
    {ControlKind::ComboBox, kCombo, "ignored", 50, 15, 80, 48, kComboStyle, 0},
    {ControlKind::Edit, kEditB, "", 50, 30, 40, 12, kEditStyle, 0},
    {ControlKind::Button, kButton, "Go", 100, 30, 20, 12, kButtonStyle, 0},
    {ControlKind::Edit, kDisabledEdit, "off", 50, 45, 40, 12, kEditStyle | WS_DISABLED, 0},
};

const DialogControlTemplate kModalControls[] = {
    {ControlKind::Edit, kEditA, "", 5, 5, 40, 12, kEditStyle, 0},
    {ControlKind::Edit, kEditB, "", 5, 20, 40, 12, kEditStyle, 0},
    {ControlKind::Button, IDOK, "OK", 5, 40, 30, 12, kButtonStyle | BS_DEFPUSHBUTTON, 0},
    {ControlKind::Button, IDCANCEL, "Cancel", 40, 40, 30, 12, kButtonStyle, 0},
};

const DialogControlTemplate kVisibleControls[] = {
    {ControlKind::Edit, kEditA, "", 5, 5, 40, 12, kEditStyle, 0},
};

const DialogTemplate kDialogs[] = {
    {kSampleDialog, 5, 10, 200, 80, WS_CHILD | DS_SETFONT, 0, 8, "MS Sans Serif", "", nullptr, nullptr,
     kSampleControls},
    {kEmptyDialog, 0, 0, 10, 10, WS_CHILD, 0, 8, nullptr, nullptr, nullptr, nullptr, {}},
    {kModalDialog, 0, 0, 100, 60, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 8, "MS Sans Serif", "Values", nullptr,
     nullptr, kModalControls},
    {kVisibleDialog, 0, 0, 50, 20, WS_CHILD | WS_VISIBLE, 0, 8, nullptr, nullptr, nullptr, nullptr, kVisibleControls},
};

// The first and last records add the combo box entries, Alpha then Beta. The three between name
// another message, an id without a control and an edit, so code that applies the block has to pass
// over them.
const DialogInitRecord kSampleInit[] = {
    {kCombo, CB_ADDSTRING, "Alpha"},
    {kCombo, 0x0180, "a message that is not applied"},
    {999, CB_ADDSTRING, "a control the dialog lacks"},
    {kEditA, CB_ADDSTRING, "not a combo box"},
    {kCombo, CB_ADDSTRING, "Beta"},
};

const DialogInitData kInitData[] = {{kSampleDialog, kSampleInit}};

const StringResource kStrings[] = {{kModuleString, "A string of the test module."}};

}  // namespace

const ModuleResources kTestResources = {"test module", kDialogs, kInitData, kStrings};

void FrameworkTest::SetUp()
{
    AfxResetUserSeparators();
    previousPrompts = AfxSetPromptHandler(&prompts);
    ASSERT_TRUE(AfxInitExtensionModule(module, AfxMakeModuleHandle(&kTestResources)));
    // Needs the record initialised above; this object links the module into the search list.
    new CDynLinkLibrary(module);
    ASSERT_TRUE(host.Create(nullptr, "host", WS_VISIBLE, RECT{0, 0, 640, 480}, nullptr, 0));
    app.m_pMainWnd = &host;
}

void FrameworkTest::TearDown()
{
    host.DestroyWindow();
    AfxTermExtensionModule(module);
    // The handler in prompts is a member of the fixture and dies with it, so the framework must
    // not keep pointing at it.
    AfxSetPromptHandler(previousPrompts);
}
