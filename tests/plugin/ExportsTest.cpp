// Names, classification, the load step and the panel's life through the
// exports, in the host's calling order.
#include <algorithm>
#include <string>

#include "ModuleHost.h"

namespace {

// Callers fill the vector with the sentinel first, so a single bin that was written makes this
// false; an empty vector counts as untouched.
bool untouched(const std::vector<SpectrumBin>& out) { return std::all_of(out.begin(), out.end(), isSentinel); }

TEST_F(ModuleTest, LoadJoinsTheFrameworkAndUnloadLeavesIt)
{
    EXPECT_NE(AfxFindDialogTemplate(IDD_QUORVEL), nullptr);
    EXPECT_NE(AfxFindDialogInitData(IDD_QUORVEL), nullptr);
    ASSERT_EQ(dlclose(module), 0);
    module = nullptr;
    // A zero from dlclose only says that the handle was released. The failed lookup is what shows
    // that the module took its resources out of the framework's search.
    EXPECT_EQ(AfxFindDialogTemplate(IDD_QUORVEL), nullptr);
    load();
    EXPECT_NE(AfxFindDialogTemplate(IDD_QUORVEL), nullptr);
}

TEST_F(ModuleTest, NamesAndClassificationAreTheSameBeforeAndAfterInitialise)
{
    const char* name = x.GetFilterName();
    EXPECT_STREQ(name, "Brisandel");
    EXPECT_EQ(x.IsLineFilter(), 1);
    EXPECT_EQ(x.FFTFilter(), 1);
    EXPECT_EQ(x.FilterOptions(), 4);
    // Starting from a longer text, and from a shorter one further down, shows that the export
    // replaces the whole string and neither appends nor leaves a tail.
    CString shortName("a longer text the host had");
    x.GetShortFilterName(&shortName);
    EXPECT_EQ(shortName, "QVX");

    initialisePanel();
    // Both sides are const char pointers, so this compares addresses: the export must return the
    // same pointer as before Initialise. The next line compares the characters.
    EXPECT_EQ(x.GetFilterName(), name);
    EXPECT_STREQ(x.GetFilterName(), "Brisandel");
    EXPECT_EQ(x.IsLineFilter(), 1);
    EXPECT_EQ(x.FFTFilter(), 1);
    EXPECT_EQ(x.FilterOptions(), 4);
    shortName = "x";
    x.GetShortFilterName(&shortName);
    EXPECT_EQ(shortName, "QVX");
}

// Before Initialise there is no panel, and after a creation that failed
// no window: the panel exports do nothing and return 0.
TEST_F(ModuleTest, PanelExportsWithoutAPanelWindowDoNothing)
{
    std::vector<SpectrumBin> in(8, SpectrumBin{1.0, 0.0}), out(8, kSentinel);
    // The first pass has no panel at all. It ends with an Initialise that fails, which sets up the
    // state for the second pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "before Initialise" : "after a failed creation");
        EXPECT_EQ(x.ShowProperties(1), 0);
        EXPECT_EQ(x.ShowProperties(0), 0);
        EXPECT_EQ(x.DataLoaded(25.0), 0);
        EXPECT_EQ(run(in, out), 0);
        // A run that succeeds returns 0 as well, so only the untouched sentinels prove that
        // nothing was filtered.
        EXPECT_TRUE(untouched(out));
        CString shortName("old");
        x.GetShortFilterName(&shortName);
        EXPECT_EQ(shortName, "QVX");
        EXPECT_TRUE(prompts.prompts.empty());

        if (attempt == 0) {
            // A child panel needs a parent window.
            if (__lsan_disable != nullptr) __lsan_disable();
            EXPECT_EQ(x.Initialise(nullptr, &recordCallback, 1, 0), 0);
            // These hooks are null unless the leak sanitizer is linked in, hence the tests. What
            // is allocated between the two calls is not reported as a leak, and each disable needs
            // its enable.
            if (__lsan_enable != nullptr) __lsan_enable();
        }
    }
    // The panel that was made is kept; its window is not made again.
    EXPECT_EQ(x.Initialise(&host, &recordCallback, 1, 0), 0);
    EXPECT_EQ(FindChildDialog(&host, IDD_QUORVEL), nullptr);
}

TEST_F(ModuleTest, InitialiseCreatesOneHiddenPanelOnce)
{
    CQuorvelDlg& dlg = initialisePanel(0xC0FFEEu, 0x12345678u);
    EXPECT_FALSE(GetWindowSnapshot(&dlg).visible);
    EXPECT_EQ(dlg.GetParent(), &host);
    EXPECT_EQ(dlg.m_pParamsChangedArg, 0xC0FFEEu);
    EXPECT_EQ(dlg.m_dwInitParam, 0x12345678u);
    EXPECT_EQ(dlg.m_nMagType, 0);
    EXPECT_EQ(dlg.m_dSampleInterval, 1.0);

    // A repeated call reports success but ignores its arguments: the checks below still find one
    // child window and the first callback argument, not 99.
    EXPECT_NE(x.Initialise(&host, nullptr, 99u, 0u), 0);
    EXPECT_EQ(GetChildWindows(&host).size(), 1u);
    EXPECT_EQ(FindChildDialog(&host, IDD_QUORVEL), &dlg);
    EXPECT_EQ(dlg.m_pParamsChangedArg, 0xC0FFEEu);
}

TEST_F(ModuleTest, ShowPropertiesShowsRepaintsAndHides)
{
    CQuorvelDlg& dlg = initialisePanel();
    // Creation may already have invalidated the window, so repaints are counted from here. The two
    // shows below add one each and the hide adds none, which gives paints + 2.
    const unsigned paints = GetWindowSnapshot(&dlg).invalidations;
    EXPECT_NE(x.ShowProperties(1), 0);
    EXPECT_TRUE(GetWindowSnapshot(&dlg).visible);
    EXPECT_EQ(GetWindowSnapshot(&dlg).invalidations, paints + 1);
    // Hiding returns whether the panel was visible, whereas showing returned nonzero above
    // although the panel was hidden.
    EXPECT_NE(x.ShowProperties(0), 0);  // was visible
    EXPECT_FALSE(GetWindowSnapshot(&dlg).visible);
    EXPECT_EQ(x.ShowProperties(0), 0);  // already hidden
    // Any nonzero argument shows the panel, not just 1.
    EXPECT_NE(x.ShowProperties(7), 0);
    EXPECT_TRUE(GetWindowSnapshot(&dlg).visible);
    EXPECT_EQ(GetWindowSnapshot(&dlg).invalidations, paints + 2);
}

// A hidden panel still reads and shows its fields.
TEST_F(ModuleTest, TextThatIsNoNumberAtDataLoadedKeepsLaterFieldsButStoresTheInterval)
{
    CQuorvelDlg& dlg = initialisePanel();
    // These texts are saved before typing because the failed read puts them back over what was
    // typed.
    const std::string density = fieldText(IDC_DENSITY);
    const std::string intensity = fieldText(IDC_FIELD_INTENSITY);
    const std::string susceptibility = fieldText(IDC_SUSCEPTIBILITY);
    ASSERT_TRUE(typeText(IDC_FIELD_DECLINATION, "10"));
    ASSERT_TRUE(typeText(IDC_DENSITY, "12abc"));
    ASSERT_TRUE(typeText(IDC_FIELD_INTENSITY, "5"));
    ASSERT_TRUE(typeText(IDC_SUSCEPTIBILITY, "0.02"));

    EXPECT_NE(x.DataLoaded(25.0), 0);
    // Reading stops at the first bad field, so there is one prompt. Declination is read before
    // density and keeps its 10; the 5 and 0.02 typed into the later fields are dropped.
    EXPECT_EQ(prompts.prompts, std::vector<UINT>{AFX_IDP_PARSE_REAL});
    EXPECT_EQ(dlg.m_dSampleInterval, 25.0);
    EXPECT_EQ(dlg.m_dFieldDeclination, 10.0);
    EXPECT_EQ(fieldText(IDC_FIELD_DECLINATION), "10");
    EXPECT_EQ(fieldText(IDC_DENSITY), density);
    EXPECT_EQ(fieldText(IDC_FIELD_INTENSITY), intensity);
    EXPECT_EQ(fieldText(IDC_SUSCEPTIBILITY), susceptibility);

    // The short name comes after the prompt all the same.
    ASSERT_TRUE(typeText(IDC_DENSITY, "12abc"));
    CString shortName;
    x.GetShortFilterName(&shortName);
    // The second prompt shows that asking for the short name reads the fields too.
    EXPECT_EQ(prompts.prompts.size(), 2u);
    EXPECT_EQ(shortName, "QVX");
}

TEST_F(ModuleTest, AcceptedReferenceFieldEditCallsTheHostWithItsValue)
{
    initialisePanel(0xC0FFEEu, 7u);
    // The script must be in place before the click below, since the dialog it fills in opens and
    // closes within that click.
    prompts.script = [](CDialog& edit) {
        UserTypeText(&edit, IDC_VELMORA_LONGITUDE, "151.25");
        UserTypeText(&edit, IDC_VELMORA_LATITUDE, "-33.9");
        UserTypeText(&edit, IDC_VELMORA_ALTITUDE, "0");
        UserClick(&edit, IDOK);
    };
    ASSERT_TRUE(UserClick(panel, IDC_IGRF));
    EXPECT_EQ(callbacks(), std::vector<std::uintptr_t>{0xC0FFEEu});
    // The module's profile calls reach the host's application object.
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "151.250000");
}

}  // namespace
