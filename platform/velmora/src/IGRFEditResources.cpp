// The location editor's dialog template, as the library's resource table.
// The Windows build's resource script is generated from it.
#include "IGRFEditResources.h"

#include "AfxWin.h"
#include "IGRFVector.h"
#include "VelmoraInternal.h"

namespace {

// Labels carry no WS_TABSTOP, so Tab passes over them although they sit between the edit fields in
// the template.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
// ES_AUTOHSCROLL lets a number longer than the 80-unit box scroll; without it typing would stop at
// the right edge.
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
// Built on kEdit, so it keeps WS_TABSTOP: the result fields can be reached by keyboard and their
// text copied, but not typed over.
constexpr DWORD kReadOnly = kEdit | ES_READONLY;
// BS_DEFPUSHBUTTON makes Enter press this button, so only one control in the template may use it.
constexpr DWORD kOk = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Dialog units; the template order is the tab order.
const DialogControlTemplate kControls[] = {
    {ControlKind::Static, -1, "Longitude:", 7, 9, 50, 8, kLabel, 0},
    {ControlKind::Edit, IDC_VELMORA_LONGITUDE, nullptr, 60, 7, 80, 12, kEdit, 0},
    {ControlKind::Static, -1, "degrees east", 145, 9, 70, 8, kLabel, 0},
    {ControlKind::Static, -1, "Latitude:", 7, 25, 50, 8, kLabel, 0},
    {ControlKind::Edit, IDC_VELMORA_LATITUDE, nullptr, 60, 23, 80, 12, kEdit, 0},
    {ControlKind::Static, -1, "degrees north", 145, 25, 70, 8, kLabel, 0},
    {ControlKind::Static, -1, "Altitude:", 7, 41, 50, 8, kLabel, 0},
    {ControlKind::Edit, IDC_VELMORA_ALTITUDE, nullptr, 60, 39, 80, 12, kEdit, 0},
    {ControlKind::Static, -1, "m above ellipsoid", 145, 41, 70, 8, kLabel, 0},
    {ControlKind::Static, -1, "Declination:", 7, 63, 50, 8, kLabel, 0},
    {ControlKind::Edit, IDC_VELMORA_DECLINATION, nullptr, 60, 61, 80, 12, kReadOnly, 0},
    {ControlKind::Static, -1, "degrees", 145, 63, 70, 8, kLabel, 0},
    {ControlKind::Static, -1, "Inclination:", 7, 79, 50, 8, kLabel, 0},
    {ControlKind::Edit, IDC_VELMORA_INCLINATION, nullptr, 60, 77, 80, 12, kReadOnly, 0},
    {ControlKind::Static, -1, "degrees", 145, 79, 70, 8, kLabel, 0},
    {ControlKind::Static, -1, "Intensity:", 7, 95, 50, 8, kLabel, 0},
    {ControlKind::Edit, IDC_VELMORA_INTENSITY, nullptr, 60, 93, 80, 12, kReadOnly, 0},
    {ControlKind::Static, -1, "nT", 145, 95, 70, 8, kLabel, 0},
    {ControlKind::Static, IDC_VELMORA_DATE, nullptr, 7, 113, 208, 8, kLabel, 0},
    {ControlKind::Static, IDC_VELMORA_STATUS, nullptr, 7, 125, 208, 8, kLabel, 0},
    {ControlKind::Button, IDOK, "OK", 111, 141, 50, 14, kOk, 0},
    {ControlKind::Button, IDCANCEL, "Cancel", 165, 141, 50, 14, kButton, 0},
};

// The size follows from the controls: Cancel ends at 165 + 50 = 215 and 141 + 14 = 155, which
// leaves 7 units to the edges at 222 and 162. Dialog units scale with the font, so another font
// resizes the whole layout.
const DialogTemplate kDialogs[] = {
    {IDD_VELMORA_EDIT, 0, 0, 222, 162, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 8,
     "MS Sans Serif", "Reference field (IGRF)", nullptr, nullptr, kControls},
};

using namespace velmora;

// The range texts spell out their limits, so a change to kMinLatitude, kMaxLatitude or
// kMinAltitude does not reach them. In IDS_MODEL_AT both placeholders are strings, name first, so
// swapping them would go unnoticed by the formatting.
const StringResource kStrings[] = {
    {IDS_LONGITUDE_NOT_NUMBER, "Longitude is not a number."},
    {IDS_LATITUDE_NOT_NUMBER, "Latitude is not a number."},
    {IDS_ALTITUDE_NOT_NUMBER, "Altitude is not a number."},
    {IDS_LATITUDE_RANGE, "Latitude must lie between -90 and 90 degrees."},
    {IDS_ALTITUDE_RANGE, "Altitude must not lie more than 100 km below the ellipsoid."},
    {IDS_DATE_OUTSIDE, "The date lies outside the model."},
    {IDS_NO_VALID_DATE, "%s, no valid date (VELMORA_DATE must be YYYY-MM-DD)"},
    {IDS_MODEL_AT, "%s at %s (decimal year)"},
};

}  // namespace

// A const at namespace scope is local to its source file unless declared extern first; including
// the header gives this one external linkage.
const ModuleResources g_velmoraResources = {"velmora", kDialogs, {}, kStrings};
