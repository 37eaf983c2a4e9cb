// The panel driven as a user drives it: creation from the profile and the
// reference field, the "IGRF" button, the magnetization type and rejected
// fields.
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include "PanelFixture.h"

namespace {

// "%.15g" with the decimal point replaced, as the panel shows a number
// under the fixture's notations without group marks.
std::string shown(double value, char decimal = '.')
{
    // "%.15g" needs at most 22 characters for a finite double, such as -1.23456789012345e-300, so
    // nothing is cut off.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = decimal;
    return s;
}

// First start, with comma decimals: from the profile (empty, or a location
// the model cannot take) and the model's date.
struct FirstStart {
    const char* name;
    const char* latitudeKey;  // null: not in the profile
    double decimalYear;       // of the model date
    // False means that the panel must fall back to its default field of 0, 0 and 60000.
    bool computed;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const FirstStart& row, std::ostream* os) { *os << row.name; }

class FirstStartTest : public PanelTest, public ::testing::WithParamInterface<FirstStart> {};

// Each row sets up separators, model date and profile before the panel exists, because creation
// reads the profile, computes the field and formats the texts.
TEST_P(FirstStartTest, ShowsDefaultsAndTheModelFieldWhereItCanBeComputed)
{
    const FirstStart& c = GetParam();
    AfxSetUserSeparators(",", ".");
    CIGRFVector::SetModelDecimalYear(c.decimalYear);
    if (c.latitudeKey != nullptr) app.WriteProfileString("IGRF", "Latitude", c.latitudeKey);
    CQuorvelDlg& dlg = createPanel();

    // The one latitude text among the rows is "95", so a row with another text needs its value
    // worked out here.
    const double latitude = c.latitudeKey != nullptr ? 95.0 : 0.0;
    EXPECT_EQ(dlg.m_dLongitude, 0.0);
    EXPECT_EQ(dlg.m_dLatitude, latitude);
    EXPECT_EQ(dlg.m_dAltitude, 0.0);

    const WindowSnapshot combo = snapshot(IDC_MAG_TYPE);
    EXPECT_EQ(combo.items, (std::vector<std::string>{"Induced", "Arbitrary direction"}));
    EXPECT_EQ(combo.curSel, 0);
    EXPECT_EQ(combo.text, "Induced");
    EXPECT_EQ(dlg.m_nMagType, 0);
    // With the induced type selected, the direction of magnetization is not open to editing.
    for (int id : {IDC_MAG_DECLINATION, IDC_MAG_INCLINATION}) {
        EXPECT_FALSE(snapshot(id).enabled) << id;
        EXPECT_EQ(fieldText(id), "0") << id;
    }
    EXPECT_EQ(fieldText(IDC_DENSITY), "2700");
    EXPECT_EQ(fieldText(IDC_SUSCEPTIBILITY), "0,01");

    ModelField expected{0.0, 0.0, 60000.0};
    // Called only for rows that can be computed, since fieldAt itself expects Compute to succeed.
    if (c.computed) expected = fieldAt(0.0, 0.0, 0.0);
    // Exact comparison works because nothing has been saved yet: a save would replace the members
    // by the 15 digits shown in the fields.
    EXPECT_EQ(dlg.m_dFieldDeclination, expected.declination);
    EXPECT_EQ(dlg.m_dFieldInclination, expected.inclination);
    EXPECT_EQ(dlg.m_dFieldIntensity, expected.intensity);
    EXPECT_EQ(fieldText(IDC_FIELD_DECLINATION), shown(expected.declination, ','));
    EXPECT_EQ(fieldText(IDC_FIELD_INCLINATION), shown(expected.inclination, ','));
    EXPECT_EQ(fieldText(IDC_FIELD_INTENSITY), shown(expected.intensity, ','));

    // A field that cannot be computed is passed over silently at creation, with neither a prompt
    // nor a call to the host.
    EXPECT_TRUE(prompts.prompts.empty());
    EXPECT_TRUE(notifications.empty());
    EXPECT_FALSE(GetWindowSnapshot(&dlg).visible);
}

// The names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Panel, FirstStartTest,
                         ::testing::Values(FirstStart{"EmptyProfile", nullptr, 2025.0, true},
                                           FirstStart{"LatitudeOutsideModel", "95", 2025.0, false},
                                           FirstStart{"DateOutsideModel", nullptr, 1800.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Leading blanks are skipped and reading stops at the first character that does not fit: "
// 151.25xyz" gives 151.25, "1e3" gives 1000, and "north", with no number at its start, gives 0.
TEST_F(PanelTest, ProfileLocationReadsItsNumericBeginning)
{
    app.WriteProfileString("IGRF", "Longitude", "  151.25xyz");
    app.WriteProfileString("IGRF", "Latitude", "north");
    app.WriteProfileString("IGRF", "Altitude", "1e3");
    CQuorvelDlg& dlg = createPanel();
    EXPECT_EQ(dlg.m_dLongitude, 151.25);
    EXPECT_EQ(dlg.m_dLatitude, 0.0);
    EXPECT_EQ(dlg.m_dAltitude, 1000.0);
    const ModelField f = fieldAt(151.25, 0.0, 1000.0);
    EXPECT_EQ(dlg.m_dFieldDeclination, f.declination);
}

// Follows one accepted edit through members, field texts, profile and callback.
TEST_F(PanelTest, AcceptedEditTakesOverWritesTheProfileThenTellsTheHostOnce)
{
    CQuorvelDlg& dlg = createPanel();
    std::string startLongitude;
    // Runs while UserClick is still on the stack, so capturing locals by reference is fine. The
    // starting text has to be read before answerEdit types over it.
    prompts.script = [&](CDialog& edit) {
        startLongitude = GetWindowSnapshot(edit.GetDlgItem(IDC_VELMORA_LONGITUDE)).text;
        answerEdit(edit, "151.25", "-33.9", "50");
    };
    ASSERT_TRUE(UserClick(&dlg, IDC_IGRF));

    EXPECT_EQ(prompts.modalRuns, 1);
    EXPECT_EQ(startLongitude, "0");
    EXPECT_EQ(dlg.m_dLongitude, 151.25);
    EXPECT_EQ(dlg.m_dLatitude, -33.9);
    EXPECT_EQ(dlg.m_dAltitude, 50.0);
    const ModelField f = fieldAt(151.25, -33.9, 50.0);
    EXPECT_EQ(dlg.m_dFieldDeclination, f.declination);
    EXPECT_EQ(dlg.m_dFieldInclination, f.inclination);
    EXPECT_EQ(dlg.m_dFieldIntensity, f.intensity);
    // For example, a susceptibility of 0.01 in a field of 50000 gives 5. The comparison is exact,
    // so a different order of multiplication and division in the panel could fail it in the last
    // bit.
    EXPECT_EQ(dlg.m_dMagnetization, dlg.m_dSusceptibility * f.intensity / 100.0);
    EXPECT_EQ(fieldText(IDC_FIELD_DECLINATION), shown(f.declination));
    EXPECT_EQ(fieldText(IDC_FIELD_INCLINATION), shown(f.inclination));
    EXPECT_EQ(fieldText(IDC_FIELD_INTENSITY), shown(f.intensity));

    // Six decimals, as "%f" writes them, whatever was typed.
    EXPECT_EQ(profile("Longitude"), "151.250000");
    EXPECT_EQ(profile("Latitude"), "-33.900000");
    EXPECT_EQ(profile("Altitude"), "50.000000");

    ASSERT_EQ(notifications.size(), 1u);
    // recordCallback took these strings during the call, so they show that the profile and the
    // field texts were already up to date when the host was told. Checking them only now would not
    // prove that order.
    const Notification& n = notifications[0];
    // createPanel passes the fixture's address as the argument, and the callback casts it back to
    // reach the fixture.
    EXPECT_EQ(n.arg, reinterpret_cast<std::uintptr_t>(this));
    EXPECT_EQ(n.longitude, "151.250000");
    EXPECT_EQ(n.latitude, "-33.900000");
    EXPECT_EQ(n.altitude, "50.000000");
    EXPECT_EQ(n.declinationText, shown(f.declination));
    EXPECT_EQ(n.intensityText, shown(f.intensity));

    // The next panel starts from the written location.
    panel.reset();
    // dlg refers to the destroyed panel from here on. The profile belongs to app, which outlives
    // both panels.
    CQuorvelDlg& next = createPanel();
    EXPECT_EQ(next.m_dLongitude, 151.25);
    EXPECT_EQ(next.m_dLatitude, -33.9);
    EXPECT_TRUE(prompts.prompts.empty());
}

// A null callback must suppress only the notification, not the profile write before it.
TEST_F(PanelTest, AcceptedEditWithoutCallbackStillWritesTheProfile)
{
    CQuorvelDlg& dlg = createPanel(false);
    prompts.script = [](CDialog& edit) { answerEdit(edit, "10", "45", "0"); };
    ASSERT_TRUE(UserClick(&dlg, IDC_IGRF));
    EXPECT_EQ(dlg.m_dLatitude, 45.0);
    EXPECT_EQ(profile("Latitude"), "45.000000");
    EXPECT_TRUE(notifications.empty());
}

// "%f" of 1e300 has over 300 digits; it is written whole and reads back.
TEST_F(PanelTest, HugeLocationIsWrittenWholeToTheProfile)
{
    CQuorvelDlg& dlg = createPanel();
    prompts.script = [](CDialog& edit) { answerEdit(edit, "0", "0", "1e300"); };
    ASSERT_TRUE(UserClick(&dlg, IDC_IGRF));
    ASSERT_EQ(dlg.m_dAltitude, 1e300);
    const std::string written = profile("Altitude");
    // 1e300 has 301 digits before the point, and the point with six zeros adds 7, making 308
    // characters.
    EXPECT_EQ(written.size(), 301u + 7u);
    EXPECT_EQ(written.substr(written.size() - 7), ".000000");
    panel.reset();
    // All the digits of the stored double were written, so reading them gives back exactly the
    // same value.
    EXPECT_EQ(createPanel().m_dAltitude, 1e300);
}

TEST_F(PanelTest, CancelledEditChangesNothingButTheSavedFields)
{
    CQuorvelDlg& dlg = createPanel();
    // The button's own save rounds the model's field to the 15 digits shown.
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    // Taken after the save above, so these are the rounded values and a second save by the button
    // cannot change them.
    const double declination = dlg.m_dFieldDeclination;
    const double intensity = dlg.m_dFieldIntensity;
    const std::string declinationText = fieldText(IDC_FIELD_DECLINATION);
    ASSERT_TRUE(typeText(IDC_DENSITY, "1234"));
    prompts.script = [](CDialog& edit) {
        UserTypeText(&edit, IDC_VELMORA_LONGITUDE, "151.25");
        UserClick(&edit, IDCANCEL);
    };
    ASSERT_TRUE(UserClick(&dlg, IDC_IGRF));

    EXPECT_EQ(prompts.modalRuns, 1);
    // The button saves the fields before it opens the editor, so the typed density stays although
    // the edit is cancelled.
    EXPECT_EQ(dlg.m_dDensity, 1234.0);
    EXPECT_EQ(dlg.m_dLongitude, 0.0);
    EXPECT_EQ(dlg.m_dFieldDeclination, declination);
    EXPECT_EQ(dlg.m_dFieldIntensity, intensity);
    // Still the constructor's value: the magnetization is worked out again only when an edit is
    // accepted.
    EXPECT_EQ(dlg.m_dMagnetization, 1.0);
    EXPECT_EQ(fieldText(IDC_FIELD_DECLINATION), declinationText);
    // "absent" is the fallback that the fixture's profile() returns for a missing key, so a
    // cancelled edit wrote nothing.
    EXPECT_EQ(profile("Longitude"), "absent");
    EXPECT_TRUE(notifications.empty());
}

// The prompt comes first and the edit starts from the stored location; the
// faulty text stays when the edit is cancelled.
TEST_F(PanelTest, FaultyFieldThenIgrfPromptsAndEditsFromTheStoredLocation)
{
    app.WriteProfileString("IGRF", "Longitude", "10.5");
    CQuorvelDlg& dlg = createPanel();
    ASSERT_TRUE(typeText(IDC_FIELD_DECLINATION, "east"));
    ASSERT_TRUE(typeText(IDC_DENSITY, "1234"));
    std::string startLongitude;
    prompts.script = [&](CDialog& edit) {
        startLongitude = GetWindowSnapshot(edit.GetDlgItem(IDC_VELMORA_LONGITUDE)).text;
        UserClick(&edit, IDCANCEL);
    };
    ASSERT_TRUE(UserClick(&dlg, IDC_IGRF));

    EXPECT_EQ(prompts.prompts, std::vector<UINT>{AFX_IDP_PARSE_REAL});
    // A failed save does not keep the editor from opening.
    EXPECT_EQ(prompts.modalRuns, 1);
    EXPECT_EQ(startLongitude, "10.5");
    // Declination comes first in the exchange, so the save stopped before it reached the valid
    // density text.
    EXPECT_EQ(dlg.m_dDensity, 2700.0);
    EXPECT_EQ(fieldText(IDC_FIELD_DECLINATION), "east");
    EXPECT_EQ(profile("Longitude"), "10.5");
    EXPECT_TRUE(notifications.empty());
}

// The save stops at density, so the 0.5 typed into the later susceptibility field never reaches
// its member. Accepting the edit then loads every field from the members, which replaces both the
// faulty text and the valid one.
TEST_F(PanelTest, AcceptedEditAfterAFaultyFieldShowsEveryMemberAgain)
{
    CQuorvelDlg& dlg = createPanel();
    ASSERT_TRUE(typeText(IDC_DENSITY, "12abc"));
    ASSERT_TRUE(typeText(IDC_SUSCEPTIBILITY, "0.5"));
    prompts.script = [](CDialog& edit) { answerEdit(edit, "151.25", "-33.9", "50"); };
    ASSERT_TRUE(UserClick(&dlg, IDC_IGRF));
    EXPECT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(fieldText(IDC_DENSITY), "2700");
    EXPECT_EQ(fieldText(IDC_SUSCEPTIBILITY), "0.01");
    EXPECT_EQ(notifications.size(), 1u);
}

TEST_F(PanelTest, ArbitraryDirectionEnablesTheMagnetizationFieldsAndInducedDisablesThem)
{
    CQuorvelDlg& dlg = createPanel();
    // Item 1 is "Arbitrary direction" and item 0 is "Induced".
    ASSERT_TRUE(UserChooseItem(&dlg, IDC_MAG_TYPE, 1));
    EXPECT_EQ(dlg.m_nMagType, 1);
    EXPECT_TRUE(snapshot(IDC_MAG_DECLINATION).enabled);
    EXPECT_TRUE(snapshot(IDC_MAG_INCLINATION).enabled);
    ASSERT_TRUE(typeText(IDC_MAG_DECLINATION, "12"));
    ASSERT_TRUE(typeText(IDC_MAG_INCLINATION, "-30.5"));

    // The selection change saves the fields, which is how the two typed directions reach their
    // members below. Disabling the fields afterwards keeps their texts.
    ASSERT_TRUE(UserChooseItem(&dlg, IDC_MAG_TYPE, 0));
    EXPECT_EQ(dlg.m_nMagType, 0);
    EXPECT_FALSE(snapshot(IDC_MAG_DECLINATION).enabled);
    EXPECT_FALSE(snapshot(IDC_MAG_INCLINATION).enabled);
    EXPECT_EQ(fieldText(IDC_MAG_DECLINATION), "12");
    EXPECT_EQ(fieldText(IDC_MAG_INCLINATION), "-30.5");
    EXPECT_EQ(dlg.m_dMagDeclination, 12.0);
    EXPECT_EQ(dlg.m_dMagInclination, -30.5);
    EXPECT_TRUE(notifications.empty());
}

// The save stops before the combo, so the type and the enabling stay.
TEST_F(PanelTest, FaultyDirectionFieldKeepsTheTypeAtASelectionChange)
{
    CQuorvelDlg& dlg = createPanel();
    ASSERT_TRUE(typeText(IDC_FIELD_INCLINATION, "down"));
    ASSERT_TRUE(UserChooseItem(&dlg, IDC_MAG_TYPE, 1));
    EXPECT_EQ(prompts.prompts.size(), 1u);
    // The control already shows item 1 while the member still says 0; the two disagree until a
    // save gets through.
    EXPECT_EQ(dlg.m_nMagType, 0);
    EXPECT_EQ(snapshot(IDC_MAG_TYPE).curSel, 1);
    EXPECT_FALSE(snapshot(IDC_MAG_DECLINATION).enabled);
}

TEST_F(PanelTest, RejectedFieldKeepsFocusWithItsTextSelectedAndLaterMembers)
{
    CQuorvelDlg& dlg = createPanel();
    const double intensity = dlg.m_dFieldIntensity;
    // Declination is exchanged before density, intensity and susceptibility after it, so only the
    // 10 should arrive.
    ASSERT_TRUE(typeText(IDC_FIELD_DECLINATION, "10"));
    ASSERT_TRUE(typeText(IDC_DENSITY, "12abc"));
    ASSERT_TRUE(typeText(IDC_FIELD_INTENSITY, "5"));
    ASSERT_TRUE(typeText(IDC_SUSCEPTIBILITY, "0.5"));

    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(prompts.prompts, std::vector<UINT>{AFX_IDP_PARSE_REAL});
    EXPECT_EQ(dlg.m_dFieldDeclination, 10.0);
    EXPECT_EQ(dlg.m_dDensity, 2700.0);
    EXPECT_EQ(dlg.m_dFieldIntensity, intensity);
    EXPECT_EQ(dlg.m_dSusceptibility, 0.01);
    const WindowSnapshot density = snapshot(IDC_DENSITY);
    EXPECT_TRUE(density.focused);
    EXPECT_EQ(density.selStart, 0);
    // The whole text is selected: "12abc" has five characters.
    EXPECT_EQ(density.selEnd, 5);
}

// The exchange order, field by field: text that is no number in one field
// stops a save there, so every field before it holds its new value and it
// and every field after it keep their old ones.
TEST_F(PanelTest, SaveStopsAtTheFaultyFieldInExchangeOrder)
{
    struct Entry {
        int id;
        // Pointers to members let one loop set and check fields of the same type by their place in
        // the order.
        double CQuorvelDlg::*member;  // null: the combo, m_nMagType
    };
    const Entry order[] = {
        {IDC_FIELD_DECLINATION, &CQuorvelDlg::m_dFieldDeclination},
        {IDC_FIELD_INCLINATION, &CQuorvelDlg::m_dFieldInclination},
        {IDC_MAG_DECLINATION, &CQuorvelDlg::m_dMagDeclination},
        {IDC_MAG_INCLINATION, &CQuorvelDlg::m_dMagInclination},
        {IDC_MAG_TYPE, nullptr},
        {IDC_DENSITY, &CQuorvelDlg::m_dDensity},
        {IDC_FIELD_INTENSITY, &CQuorvelDlg::m_dFieldIntensity},
        {IDC_SUSCEPTIBILITY, &CQuorvelDlg::m_dSusceptibility},
    };
    constexpr std::size_t kEntries = std::size(order);
    CQuorvelDlg& dlg = createPanel();
    // faulty == kEntries: every field reads.
    for (std::size_t faulty = 0; faulty <= kEntries; ++faulty) {
        // A combo selection cannot hold unreadable text, so its place is never the faulty one.
        if (faulty < kEntries && order[faulty].member == nullptr) continue;
        SCOPED_TRACE(faulty < kEntries ? "faulty " + std::to_string(order[faulty].id) : "none faulty");
        // Old values are 1 + i and new ones 100 + i, so each field has its own pair and a mix-up
        // between two fields would show. Density, at i = 5, goes from 6 to 105.
        for (std::size_t i = 0; i < kEntries; ++i)
            if (order[i].member != nullptr) dlg.*order[i].member = 1.0 + static_cast<double>(i);
        dlg.m_nMagType = 0;
        // Puts valid texts back into all the fields, which clears the faulty one left by the
        // previous round.
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        // Set from code: the disabled direction fields take part all the same.
        for (std::size_t i = 0; i < kEntries; ++i) {
            const HWND h = dlg.GetDlgItem(order[i].id)->GetSafeHwnd();
            // CB_SETCURSEL does not notify the parent, so the panel does not save by itself before
            // the call under test.
            if (order[i].member == nullptr)
                SendMessageA(h, CB_SETCURSEL, 1, 0);
            else
                SetWindowTextA(h, i == faulty ? "12abc" : shown(100.0 + static_cast<double>(i)).c_str());
        }
        prompts.prompts.clear();

        EXPECT_EQ(dlg.UpdateData(TRUE), faulty == kEntries ? TRUE : FALSE);
        EXPECT_EQ(prompts.prompts.size(), faulty == kEntries ? 0u : 1u);
        for (std::size_t i = 0; i < kEntries; ++i) {
            // With density faulty, at index 5, entries 0 to 4 including the combo hold new values,
            // while 5, 6 and 7 keep 6, 7 and 8. In the last round the condition holds for every
            // entry.
            const bool saved = i < faulty;
            if (order[i].member == nullptr)
                EXPECT_EQ(dlg.m_nMagType, saved ? 1 : 0);
            else
                EXPECT_EQ(dlg.*order[i].member, (saved ? 100.0 : 1.0) + static_cast<double>(i)) << order[i].id;
        }
    }
}

// Create is never called here, so these are the values before any window or field exchange exists.
// The magnetization type is -1 at this stage and becomes 0 once the panel is created, as the
// first-start test shows.
TEST_F(PanelTest, ConstructorValues)
{
    CQuorvelDlg dlg(&host, &recordCallback, 42u, 0xdeadbeefu);
    EXPECT_EQ(dlg.m_nIDTemplate, 6000u);
    EXPECT_EQ(dlg.m_pParentWnd, &host);
    EXPECT_EQ(dlg.m_pfnParamsChanged, &recordCallback);
    EXPECT_EQ(dlg.m_pParamsChangedArg, 42u);
    EXPECT_EQ(dlg.m_dwInitParam, 0xdeadbeefu);
    EXPECT_EQ(dlg.m_dSampleInterval, 1.0);
    EXPECT_EQ(dlg.m_nMagType, -1);
    EXPECT_EQ(dlg.m_dDensity, 2700.0);
    EXPECT_EQ(dlg.m_dFieldIntensity, 60000.0);
    EXPECT_EQ(dlg.m_dSusceptibility, 0.01);
    EXPECT_EQ(dlg.m_dMagnetization, 1.0);
    EXPECT_EQ(dlg.m_dMagIntensity, 0.0);
    // The location is zero here because this test's profile has no entries.
    for (double v : {dlg.m_dLatitude, dlg.m_dLongitude, dlg.m_dAltitude, dlg.m_dFieldDeclination,
                     dlg.m_dFieldInclination, dlg.m_dMagDeclination, dlg.m_dMagInclination})
        EXPECT_EQ(v, 0.0);
}

}  // namespace
