// A host of the module, as a real one sets itself up: application object,
// main window, a prompt handler that answers the reference-field editor
// with a script, then dlopen of brisandel.so and its nine exports by name.
// Each test loads the module afresh and unloads it at the end, so that
// every test starts from a module that has not been initialised.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FilterExports.h"
#include "FilterSpectrum.h"
#include "IGRFVector.h"
#include "QuorvelDlg.h"
#include "UserInput.h"

// Allocations the leak checker should not count (a panel whose creation
// failed cannot be reached from the test to be deleted).
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

// What output arrays are filled with before a run, to show what it wrote.
inline constexpr SpectrumBin kSentinel = {-7.25, 3.5};

inline bool isSentinel(const SpectrumBin& b) { return std::memcmp(&b, &kSentinel, sizeof b) == 0; }

class HostPrompts : public CPromptHandler {
public:
    int OnMessageBox(const char*, UINT, UINT idPrompt) override
    {
        prompts.push_back(idPrompt);
        return IDOK;
    }
    void OnModalDialog(CDialog& dlg) override
    {
        if (script) script(dlg);
    }
    std::vector<UINT> prompts;
    std::function<void(CDialog&)> script;
};

struct Exports {
    GetFilterNameFn GetFilterName;
    GetShortFilterNameFn GetShortFilterName;
    IsLineFilterFn IsLineFilter;
    FFTFilterFn FFTFilter;
    FilterOptionsFn FilterOptions;
    InitialiseFn Initialise;
    ShowPropertiesFn ShowProperties;
    DataLoadedFn DataLoaded;
    RunFilter2Fn RunFilter2;
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxSetUserSeparators(".", ",");
        previousPrompts = AfxSetPromptHandler(&prompts);
        ASSERT_TRUE(CIGRFVector::SetModelDate(2025, 1, 1));
        ASSERT_TRUE(host.Create(nullptr, "host", WS_VISIBLE, RECT{0, 0, 640, 480}, nullptr, 0));
        app.m_pMainWnd = &host;
        callbacks().clear();
        load();
    }

    void TearDown() override
    {
        // The host's window takes the panel's with it; the panel object is
        // the module's for good, so the test deletes it before unloading.
        CDialog* panelDialog = FindChildDialog(&host, IDD_QUORVEL);
        host.DestroyWindow();
        delete panelDialog;
        if (module != nullptr) {
            EXPECT_EQ(dlclose(module), 0);
            EXPECT_EQ(dlopen(BRISANDEL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
        }
        AfxSetPromptHandler(previousPrompts);
        CIGRFVector::ClearModelDate();
        AfxResetUserSeparators();
    }

    void load()
    {
        module = dlopen(BRISANDEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto get = [this](const char* name) {
            void* p = dlsym(module, name);
            EXPECT_NE(p, nullptr) << name;
            return p;
        };
        x.GetFilterName = reinterpret_cast<GetFilterNameFn>(get("GetFilterName"));
        x.GetShortFilterName = reinterpret_cast<GetShortFilterNameFn>(get("GetShortFilterName"));
        x.IsLineFilter = reinterpret_cast<IsLineFilterFn>(get("IsLineFilter"));
        x.FFTFilter = reinterpret_cast<FFTFilterFn>(get("FFTFilter"));
        x.FilterOptions = reinterpret_cast<FilterOptionsFn>(get("FilterOptions"));
        x.Initialise = reinterpret_cast<InitialiseFn>(get("Initialise"));
        x.ShowProperties = reinterpret_cast<ShowPropertiesFn>(get("ShowProperties"));
        x.DataLoaded = reinterpret_cast<DataLoadedFn>(get("DataLoaded"));
        x.RunFilter2 = reinterpret_cast<RunFilter2Fn>(get("RunFilter2"));
    }

    // Initialise as the host does; the panel object is reached through the
    // window the module created under the host's.
    CQuorvelDlg& initialisePanel(std::uintptr_t callbackArg = 0, std::uint32_t initParam = 0)
    {
        EXPECT_NE(x.Initialise(&host, &recordCallback, callbackArg, initParam), 0);
        CDialog* dlg = FindChildDialog(&host, IDD_QUORVEL);
        EXPECT_NE(dlg, nullptr);
        panel = static_cast<CQuorvelDlg*>(dlg);
        return *panel;
    }

    BOOL typeText(int id, const char* text) { return UserTypeText(panel, id, text); }
    std::string fieldText(int id) const { return GetWindowSnapshot(panel->GetDlgItem(id)).text; }

    // Fills the panel; field texts in C notation.
    void fillPanel(const char* declination, const char* inclination, const char* density, const char* intensity,
                   const char* susceptibility)
    {
        ASSERT_TRUE(typeText(IDC_FIELD_DECLINATION, declination));
        ASSERT_TRUE(typeText(IDC_FIELD_INCLINATION, inclination));
        ASSERT_TRUE(typeText(IDC_DENSITY, density));
        ASSERT_TRUE(typeText(IDC_FIELD_INTENSITY, intensity));
        ASSERT_TRUE(typeText(IDC_SUSCEPTIBILITY, susceptibility));
    }

    // "Arbitrary direction" as the user picks it, which opens the two
    // direction fields; texts in C notation.
    void chooseArbitraryDirection(const char* declination, const char* inclination)
    {
        ASSERT_TRUE(UserChooseItem(panel, IDC_MAG_TYPE, 1));
        ASSERT_TRUE(typeText(IDC_MAG_DECLINATION, declination));
        ASSERT_TRUE(typeText(IDC_MAG_INCLINATION, inclination));
    }

    int run(const std::vector<SpectrumBin>& in, std::vector<SpectrumBin>& out, double azimuth = 0.0)
    {
        return x.RunFilter2(in.data(), static_cast<std::int32_t>(in.size()), out.data(), 0xdead0001u, 0xdead0002u,
                            0xdead0003u, 0xdead0004u, 0xdead0005u, azimuth);
    }

    static void recordCallback(std::uintptr_t arg) { callbacks().push_back(arg); }
    static std::vector<std::uintptr_t>& callbacks()
    {
        static std::vector<std::uintptr_t> calls;
        return calls;
    }

    CWinApp app{"plugin-tests"};
    CWnd host;
    HostPrompts prompts;
    CPromptHandler* previousPrompts = nullptr;
    void* module = nullptr;
    Exports x{};
    CQuorvelDlg* panel = nullptr;
};
