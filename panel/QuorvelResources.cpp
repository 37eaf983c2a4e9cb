/*
 * Constant tables from which the framework builds the filter's panel: one dialog template with its
 * controls, and the records that fill its combo box. CDialog finds the template by id when the
 * dialog is created, and its OnInitDialog applies the records before the first load of the
 * controls. The control ids tie the tables to the exchange list and message map of CQuorvelDlg, so
 * an id used there needs its entry here: an exchange that names an absent control is abandoned.
 */
#include "QuorvelResources.h"

#include "QuorvelDlg.h"

namespace {

// Styles of the template's controls; every one is a visible child window.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;                                // 0x50020000
// There is no CBS_SORT, so items keep the order in which they are added; the dialog code depends
// on their indexes.
constexpr DWORD kCombo = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;        // 0x50210003
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;  // 0x50810080
// The magnetization direction starts disabled to match type 0, which OnInitDialog selects. That
// selection raises no notification, so OnMagTypeChanged does not run then and the template has to
// carry the state.
constexpr DWORD kDisabledEdit = kEdit | WS_DISABLED;                                                // 0x58810080
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;                       // 0x50010000

// Template order is the tab order: type, magnetization direction, field
// direction, "IGRF", density, intensity, susceptibility.
const DialogControlTemplate kControls[] = {
    {ControlKind::Static, -1, "Magnetization type:", 5, 3, 65, 11, kLabel, 0},
    {ControlKind::ComboBox, IDC_MAG_TYPE, "", 71, 1, 137, 48, kCombo, 0},
    {ControlKind::Static, -1, "Magnetization:", 5, 54, 61, 11, kLabel, 0},
    {ControlKind::Static, -1, "Declination", 71, 15, 39, 8, kLabel, 0},
    {ControlKind::Static, -1, "Inclination", 117, 15, 35, 8, kLabel, 0},
    {ControlKind::Edit, IDC_MAG_DECLINATION, "", 71, 52, 35, 12, kDisabledEdit, 0},
    {ControlKind::Edit, IDC_MAG_INCLINATION, "", 117, 52, 35, 12, kDisabledEdit, 0},
    {ControlKind::Static, -1, "degrees", 156, 54, 28, 11, kLabel, 0},
    {ControlKind::Static, -1, "Geomagnetic field:", 5, 26, 61, 11, kLabel, 0},
    {ControlKind::Edit, IDC_FIELD_DECLINATION, "", 71, 24, 35, 12, kEdit, 0},
    {ControlKind::Edit, IDC_FIELD_INCLINATION, "", 117, 24, 35, 12, kEdit, 0},
    {ControlKind::Static, -1, "degrees", 156, 26, 28, 11, kLabel, 0},
    {ControlKind::Button, IDC_IGRF, "IGRF", 186, 24, 22, 12, kButton, 0},
    {ControlKind::Static, -1, "Density:", 5, 68, 27, 9, kLabel, 0},
    {ControlKind::Edit, IDC_DENSITY, "", 71, 66, 35, 12, kEdit, 0},
    {ControlKind::Static, -1, "kg/m^3", 111, 68, 28, 11, kLabel, 0},
    {ControlKind::Static, -1, "Field intensity:", 5, 40, 61, 11, kLabel, 0},
    {ControlKind::Edit, IDC_FIELD_INTENSITY, "", 71, 38, 35, 12, kEdit, 0},
    {ControlKind::Static, -1, "nT", 111, 40, 28, 11, kLabel, 0},
    {ControlKind::Static, -1, "Susceptibility:", 5, 83, 43, 9, kLabel, 0},
    {ControlKind::Edit, IDC_SUSCEPTIBILITY, "", 71, 80, 35, 12, kEdit, 0},
    {ControlKind::Static, -1, "CGS", 111, 82, 28, 11, kLabel, 0},
};

// A child with its own font: no caption, border or system menu, created hidden.
const DialogTemplate kDialogs[] = {
    {IDD_QUORVEL, 5, 10, 217, 98, WS_CHILD | DS_SETFONT, 0, 8, "MS Sans Serif", "", nullptr, nullptr, kControls},
};

// Position is meaning: the first string gets index 0 and the second index 1, and OnMagTypeChanged
// enables the direction edits for index 1 only. A new item belongs at the end.
const DialogInitRecord kInitRecords[] = {
    {IDC_MAG_TYPE, CB_ADDSTRING, "Induced"},
    {IDC_MAG_TYPE, CB_ADDSTRING, "Arbitrary direction"},
};

const DialogInitData kInitData[] = {{IDD_QUORVEL, kInitRecords}};

}  // namespace

// The extern declaration in the included header gives this const object external linkage; without
// it the table would be local to this source.
const ModuleResources g_quorvelResources = {"brisandel", kDialogs, kInitData, {}};
