// A host for the panel: application object with an in-memory profile, a
// main window, a prompt handler that records message boxes and answers the
// reference-field editor with a script, and the panel's resources joined
// as an extension module.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IGRFVector.h"
#include "QuorvelDlg.h"
#include "QuorvelResources.h"
#include "UserInput.h"

class ScriptedPrompts : public CPromptHandler {
public:
    int OnMessageBox(const char* /*text*/, UINT /*type*/, UINT idPrompt) override
    {
        prompts.push_back(idPrompt);
        return IDOK;
    }
    void OnModalDialog(CDialog& dlg) override
    {
        ++modalRuns;
        if (script) script(dlg);
    }

    std::vector<UINT> prompts;
    int modalRuns = 0;
    std::function<void(CDialog&)> script;
};

// Separators of the three notations the number tables are written for.
struct Notation {
    const char* name;
    const char* decimal;
    const char* thousands;
};
inline constexpr Notation kNotations[3] = {
    {"point decimal, comma groups", ".", ","},
    {"comma decimal, point groups", ",", "."},
    {"comma decimal, space groups", ",", " "},
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxSetUserSeparators(".", ",");
        previousPrompts = AfxSetPromptHandler(&prompts);
        ASSERT_TRUE(AfxInitExtensionModule(module, AfxMakeModuleHandle(&g_quorvelResources)));
        new CDynLinkLibrary(module);
        ASSERT_TRUE(host.Create(nullptr, "host", WS_VISIBLE, RECT{0, 0, 640, 480}, nullptr, 0));
        app.m_pMainWnd = &host;
        ASSERT_TRUE(CIGRFVector::SetModelDate(2025, 1, 1));
    }

    void TearDown() override
    {
        panel.reset();
        host.DestroyWindow();
        AfxTermExtensionModule(module);
        AfxSetPromptHandler(previousPrompts);
        CIGRFVector::ClearModelDate();
        AfxResetUserSeparators();
    }

    // Constructs and creates the panel as Initialise does; the callback
    // records into this fixture.
    CQuorvelDlg& createPanel(bool withCallback = true)
    {
        panel = std::make_unique<CQuorvelDlg>(&host, withCallback ? &recordCallback : nullptr,
                                              reinterpret_cast<std::uintptr_t>(this), 0x1234u);
        EXPECT_TRUE(panel->Create(CQuorvelDlg::IDD, &host));
        return *panel;
    }

    std::string fieldText(int id) const { return GetWindowSnapshot(panel->GetDlgItem(id)).text; }
    WindowSnapshot snapshot(int id) const { return GetWindowSnapshot(panel->GetDlgItem(id)); }
    BOOL typeText(int id, const char* text) { return UserTypeText(panel.get(), id, text); }
    std::string profile(const char* key) { return app.GetProfileString("IGRF", key, "absent").str(); }

    // What the host could see when it was told.
    struct Notification {
        std::uintptr_t arg;
        std::string longitude, latitude, altitude;
        std::string declinationText, intensityText;
    };
    static void recordCallback(std::uintptr_t arg)
    {
        auto* self = reinterpret_cast<PanelTest*>(arg);
        self->notifications.push_back({arg, self->profile("Longitude"), self->profile("Latitude"),
                                       self->profile("Altitude"), self->fieldText(IDC_FIELD_DECLINATION),
                                       self->fieldText(IDC_FIELD_INTENSITY)});
    }

    CWinApp app{"panel-tests"};
    CWnd host;
    ScriptedPrompts prompts;
    AFX_EXTENSION_MODULE module{};
    CPromptHandler* previousPrompts = nullptr;
    std::vector<Notification> notifications;
    std::unique_ptr<CQuorvelDlg> panel;
};

// The reference-field editor answered as a user would: a location typed, then OK.
inline void answerEdit(CDialog& dlg, const char* longitude, const char* latitude, const char* altitude)
{
    UserTypeText(&dlg, IDC_VELMORA_LONGITUDE, longitude);
    UserTypeText(&dlg, IDC_VELMORA_LATITUDE, latitude);
    UserTypeText(&dlg, IDC_VELMORA_ALTITUDE, altitude);
    UserClick(&dlg, IDOK);
}

// The field that an independent vector gives at a location, at the date the
// fixture fixes.
struct ModelField {
    double declination, inclination, intensity;
};
inline ModelField fieldAt(double longitude, double latitude, double altitude)
{
    CIGRFVector v;
    v.SetLongitude(longitude);
    v.SetLatitude(latitude);
    v.SetAltitude(altitude);
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    EXPECT_EQ(v.Compute(nullptr), 1);
    return {v.GetDeclination(), v.GetInclination(), v.GetIntensity()};
}
