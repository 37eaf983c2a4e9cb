// A small module of dialog resources, registered as an extension module for
// each test, with a host window and an application object, as a host and a
// plug-in would set them up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UserInput.h"

// Template ids of the test module.
inline constexpr UINT kSampleDialog = 700;   // child, hidden
inline constexpr UINT kEmptyDialog = 701;    // no controls
inline constexpr UINT kModalDialog = 702;    // popup with OK and Cancel
inline constexpr UINT kVisibleDialog = 703;  // child with WS_VISIBLE
inline constexpr UINT kModuleString = 7001;

// Controls of the sample dialog, in template (tab) order after a label.
inline constexpr int kEditA = 101;
inline constexpr int kCombo = 103;
inline constexpr int kEditB = 102;
inline constexpr int kButton = 104;
inline constexpr int kDisabledEdit = 105;

extern const ModuleResources kTestResources;

// Counts prompts and answers modal dialogs with a scripted action.
class CountingPrompts : public CPromptHandler {
public:
    int OnMessageBox(const char* text, UINT type, UINT idPrompt) override
    {
        boxes.push_back({text, type, idPrompt});
        return answer;
    }
    void OnModalDialog(CDialog& dlg) override
    {
        ++modalRuns;
        if (script) script(dlg);
    }

    struct Box {
        std::string text;
        UINT type;
        UINT idPrompt;
    };
    std::vector<Box> boxes;
    int answer = IDOK;
    int modalRuns = 0;
    void (*script)(CDialog&) = nullptr;
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CWinApp app{"framework-tests"};
    CWnd host;  // the host's main window
    CountingPrompts prompts;
    AFX_EXTENSION_MODULE module{};
    CPromptHandler* previousPrompts = nullptr;
};
