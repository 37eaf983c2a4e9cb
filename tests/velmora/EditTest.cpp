// The location editor, answered through the framework's user-side interface
// as a host's prompt handler answers it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "AfxWin.h"
#include "IGRFVector.h"
#include "UserInput.h"

namespace {

const int kShown[] = {IDC_VELMORA_LONGITUDE,   IDC_VELMORA_LATITUDE,  IDC_VELMORA_ALTITUDE, IDC_VELMORA_DECLINATION,
                      IDC_VELMORA_INCLINATION, IDC_VELMORA_INTENSITY, IDC_VELMORA_DATE,     IDC_VELMORA_STATUS};

// Types the given texts, then clicks one button; keeps what the dialog
// showed on opening and just before the click, and whether each typing and
// the click were taken.
class Answer : public CPromptHandler {
public:
    // Control id and text, typed in this order.
    std::vector<std::pair<int, std::string>> typing;
    int button = IDOK;
    int dialogs = 0;
    UINT templateId = 0;
    bool allTyped = true;
    // Field texts by control id, as read before the typing, after it and after the click.
    std::map<int, std::string> opened, beforeClick, afterClick;

    // Runs while Edit is still waiting for its dialog, so a test sets typing and button before
    // calling Edit and reads the recorded texts after it returns.
    void OnModalDialog(CDialog& dlg) override
    {
        ++dialogs;
        templateId = GetWindowSnapshot(&dlg).templateId;
        readFields(dlg, &opened);
        // UserTypeText stands left of && so that each text is typed even after an earlier one was
        // refused; a single refusal still leaves allTyped false.
        for (const auto& [id, text] : typing) allTyped = UserTypeText(&dlg, id, text.c_str()) && allTyped;
        readFields(dlg, &beforeClick);
        UserClick(&dlg, button);
        // On a refused OK this reading holds the reason in the status field.
        readFields(dlg, &afterClick);
    }

private:
    static void readFields(CDialog& dlg, std::map<int, std::string>* out)
    {
        for (int id : kShown)
            if (CWnd* w = dlg.GetDlgItem(id)) (*out)[id] = GetWindowSnapshot(w).text;
    }
};

// Separators, model date and prompt handler are global settings, so TearDown puts them back for
// the tests that follow.
class EditDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = AfxSetPromptHandler(&answer);
        // The comma is the decimal separator and the point groups thousands.
        AfxSetUserSeparators(",", ".");  // a German user
        CIGRFVector::SetModelDecimalYear(2021.5);
    }
    void TearDown() override
    {
        // The handler is a member of the fixture and must be deregistered before it is destroyed.
        AfxSetPromptHandler(previous);
        AfxResetUserSeparators();
        CIGRFVector::ClearModelDate();
    }
    // The field by Compute at a location, for comparison.
    static CIGRFVector fieldAt(double lon, double lat, double alt)
    {
        CIGRFVector v;
        v.SetLongitude(lon);
        v.SetLatitude(lat);
        v.SetAltitude(alt);
        EXPECT_EQ(v.Compute(nullptr), 1);
        return v;
    }
    Answer answer;
    CPromptHandler* previous = nullptr;
};

TEST_F(EditDialog, ShowsTheLocationAndItsFieldInTheUsersNotation)
{
    CIGRFVector v;
    v.SetLongitude(151.25);
    v.SetLatitude(-33.875);
    v.SetAltitude(58.0);
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    answer.button = IDCANCEL;
    // Edit returns 1 when a location is accepted and 2 when it is not.
    EXPECT_EQ(v.Edit(257, 0), 2);
    ASSERT_EQ(answer.dialogs, 1);
    EXPECT_EQ(answer.templateId, static_cast<UINT>(IDD_VELMORA_EDIT));
    EXPECT_EQ(answer.opened[IDC_VELMORA_LONGITUDE], "151,25");
    EXPECT_EQ(answer.opened[IDC_VELMORA_LATITUDE], "-33,875");
    EXPECT_EQ(answer.opened[IDC_VELMORA_ALTITUDE], "58");
    EXPECT_EQ(answer.opened[IDC_VELMORA_STATUS], "");
    EXPECT_NE(answer.opened[IDC_VELMORA_DATE].find("IGRF-14 at 2021,500"), std::string::npos)
        << answer.opened[IDC_VELMORA_DATE];

    const CIGRFVector ref = fieldAt(151.25, -33.875, 58.0);
    // std::stod expects the decimal point of the C locale and would stop at the comma, reading
    // "151,25" as 151.
    auto shown = [&](int id) {
        std::string s = answer.opened[id];
        for (char& c : s)
            if (c == ',') c = '.';
        return std::stod(s);
    };
    // 15 significant digits.
    EXPECT_NEAR(shown(IDC_VELMORA_DECLINATION), ref.GetDeclination(), 1e-12);
    // An angle with two digits before the point is shown to 13 decimals, one with three digits to
    // 12, so rounding stays below 1e-12. An intensity of five whole digits keeps 10 decimals, well
    // within 1e-9.
    EXPECT_NEAR(shown(IDC_VELMORA_INCLINATION), ref.GetInclination(), 1e-12);
    EXPECT_NEAR(shown(IDC_VELMORA_INTENSITY), ref.GetIntensity(), 1e-9);
    // Cancel: nothing taken over.
    EXPECT_TRUE(std::isnan(v.GetIntensity()));
    // The longitude was set to 151.25 above and still reads as NaN: the getters report the last
    // accepted or computed result, not what the setters were given.
    EXPECT_TRUE(std::isnan(v.GetLongitude()));
}

// Texts to type and the location expected from them after parsing and wrapping.
struct Typed {
    const char* name;
    const char* lon;
    const char* lat;
    const char* alt;
    double wantLon, wantLat, wantAlt;
};

class EditAccepts : public EditDialog, public ::testing::WithParamInterface<Typed> {};

TEST_P(EditAccepts, OkTakesTheTypedLocationAndItsField)
{
    const Typed& t = GetParam();
    CIGRFVector v;
    answer.typing = {{IDC_VELMORA_LONGITUDE, t.lon}, {IDC_VELMORA_LATITUDE, t.lat}, {IDC_VELMORA_ALTITUDE, t.alt}};
    ASSERT_EQ(v.Edit(257, 0), 1) << answer.afterClick[IDC_VELMORA_STATUS];
    EXPECT_TRUE(answer.allTyped);
    EXPECT_EQ(v.GetLongitude(), t.wantLon);
    EXPECT_EQ(v.GetLatitude(), t.wantLat);
    EXPECT_EQ(v.GetAltitude(), t.wantAlt);
    const CIGRFVector ref = fieldAt(t.wantLon, t.wantLat, t.wantAlt);
    // Compared exactly, since dialog and Compute should reach the same doubles from the same
    // location and date.
    EXPECT_EQ(v.GetDeclination(), ref.GetDeclination());
    EXPECT_EQ(v.GetInclination(), ref.GetInclination());
    EXPECT_EQ(v.GetIntensity(), ref.GetIntensity());
    // The field shown follows the typing.
    EXPECT_EQ(answer.beforeClick[IDC_VELMORA_STATUS], "");
    // The object starts without a location, so a changed intensity shows that the typing was
    // evaluated before OK was clicked.
    EXPECT_NE(answer.beforeClick[IDC_VELMORA_INTENSITY], answer.opened[IDC_VELMORA_INTENSITY]);
    // A later Compute starts from the accepted location.
    ASSERT_EQ(v.Compute(nullptr), 1);
    EXPECT_EQ(v.GetIntensity(), ref.GetIntensity());
}

// Either decimal separator is accepted, whatever the user's setting. A longitude of 370 wraps to
// 370 - 360 = 10, while -180 stays as typed. The last row sits on the lower limits, which are
// still allowed.
INSTANTIATE_TEST_SUITE_P(Velmora, EditAccepts,
                         ::testing::Values(Typed{"CNotation", "151.25", "-33.875", "58", 151.25, -33.875, 58.0},
                                           Typed{"UserNotation", "151,25", "-33,875", "58,5", 151.25, -33.875, 58.5},
                                           Typed{"BlanksSignsExponent", " +12.5 ", "6e1", "-1.5E3", 12.5, 60.0,
                                                 -1500.0},
                                           Typed{"WrappedPole", "370", "90", "0", 10.0, 90.0, 0.0},
                                           Typed{"Edges", "-180", "-90", "-100000", -180.0, -90.0, -100000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// One field to spoil, the text that does it and the exact status expected.
struct Refused {
    const char* name;
    int id;
    const char* text;
    const char* reason;
};

class EditRefuses : public EditDialog, public ::testing::WithParamInterface<Refused> {};

// OK on an unusable location keeps the dialog open with the reason; the
// handler then leaves it open, which closes it as Cancel.
TEST_P(EditRefuses, BadTextOrLocationKeepsTheDialogOpen)
{
    const Refused& r = GetParam();
    // Starting from a computed location keeps the other two fields valid, so the refusal can only
    // come from the typed one, and gives known values to compare with afterwards.
    CIGRFVector v = fieldAt(10.0, 50.0, 100.0);
    const double f = v.GetIntensity();
    answer.typing = {{r.id, r.text}};
    EXPECT_EQ(v.Edit(257, 0), 2);
    EXPECT_EQ(answer.afterClick[IDC_VELMORA_STATUS], r.reason);
    // The result fields are emptied, so no field of an earlier location stays on show beside the
    // reason.
    EXPECT_EQ(answer.afterClick[IDC_VELMORA_INTENSITY], "");
    EXPECT_EQ(v.GetLongitude(), 10.0);
    EXPECT_EQ(v.GetLatitude(), 50.0);
    EXPECT_EQ(v.GetAltitude(), 100.0);
    EXPECT_EQ(v.GetIntensity(), f);
}

// "1.200,5" is refused although it is proper grouping in the user's notation. "90,5" parses as
// 90.5 and fails only on range, and -100001 is one metre below the lowest altitude accepted.
INSTANTIATE_TEST_SUITE_P(
    Velmora, EditRefuses,
    ::testing::Values(Refused{"Text", IDC_VELMORA_LONGITUDE, "east", "Longitude is not a number."},
                      Refused{"Empty", IDC_VELMORA_LATITUDE, "", "Latitude is not a number."},
                      Refused{"ThousandsSeparator", IDC_VELMORA_ALTITUDE, "1.200,5", "Altitude is not a number."},
                      Refused{"Infinite", IDC_VELMORA_ALTITUDE, "inf", "Altitude is not a number."},
                      Refused{"TrailingText", IDC_VELMORA_LONGITUDE, "12 E", "Longitude is not a number."},
                      Refused{"BeyondPole", IDC_VELMORA_LATITUDE, "90,5",
                              "Latitude must lie between -90 and 90 degrees."},
                      Refused{"TooDeep", IDC_VELMORA_ALTITUDE, "-100001",
                              "Altitude must not lie more than 100 km below the ellipsoid."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditDialog, DateOutsideTheModelIsRefused)
{
    // The bundled model ends at 2030.0, so OK is refused here without anything having been typed.
    CIGRFVector::SetModelDecimalYear(2031.0);
    CIGRFVector v;
    EXPECT_EQ(v.Edit(257, 0), 2);
    EXPECT_EQ(answer.afterClick[IDC_VELMORA_STATUS], "The date lies outside the model.");
    EXPECT_TRUE(std::isnan(v.GetIntensity()));
}

TEST_F(EditDialog, FieldsOfTheResultAreReadOnly)
{
    CIGRFVector v;
    answer.typing = {{IDC_VELMORA_INTENSITY, "50000"}};
    answer.button = IDCANCEL;
    EXPECT_EQ(v.Edit(257, 0), 2);
    // UserTypeText reports that the control did not take the text.
    EXPECT_FALSE(answer.allTyped);
}

TEST_F(EditDialog, OtherTypesShowNothing)
{
    CIGRFVector v;
    // The return value is the same as for Cancel, so the dialog count is what shows that nothing
    // was opened.
    EXPECT_EQ(v.Edit(256, 0), 2);
    EXPECT_EQ(v.Edit(0, 0), 2);
    EXPECT_EQ(answer.dialogs, 0);
}

}  // namespace
