// Template 6000 and its initial-data block, as the module's resources hold them.
#include <string>

#include "PanelFixture.h"

namespace {

// Golden copy of the published template table: template 6000's controls in
// template (tab) order, written from the table and not from the module's
// resources, so that a slip in either shows. Positions and sizes in dialog
// units; every control is a visible child without extended style.
// Styles: L label, left-aligned, starts a group, no tab stop; C drop-down
// list with a vertical scroll bar and a tab stop, not sorted; E single-line
// edit with a border, automatic horizontal scrolling and a tab stop; D as E,
// disabled; B ordinary push button with a tab stop.
constexpr DWORD L = 0x50020000, C = 0x50210003, E = 0x50810080, D = 0x58810080, B = 0x50010000;

struct Row {
    ControlKind kind;
    int id;
    const char* text;
    short x, y, cx, cy;
    DWORD style;
};

const Row kExpected[] = {
    {ControlKind::Static, -1, "Magnetization type:", 5, 3, 65, 11, L},
    {ControlKind::ComboBox, 6038, "", 71, 1, 137, 48, C},
    {ControlKind::Static, -1, "Magnetization:", 5, 54, 61, 11, L},
    {ControlKind::Static, -1, "Declination", 71, 15, 39, 8, L},
    {ControlKind::Static, -1, "Inclination", 117, 15, 35, 8, L},
    {ControlKind::Edit, 6044, "", 71, 52, 35, 12, D},
    {ControlKind::Edit, 6043, "", 117, 52, 35, 12, D},
    {ControlKind::Static, -1, "degrees", 156, 54, 28, 11, L},
    {ControlKind::Static, -1, "Geomagnetic field:", 5, 26, 61, 11, L},
    {ControlKind::Edit, 6042, "", 71, 24, 35, 12, E},
    {ControlKind::Edit, 6041, "", 117, 24, 35, 12, E},
    {ControlKind::Static, -1, "degrees", 156, 26, 28, 11, L},
    {ControlKind::Button, 6056, "IGRF", 186, 24, 22, 12, B},
    {ControlKind::Static, -1, "Density:", 5, 68, 27, 9, L},
    {ControlKind::Edit, 6045, "", 71, 66, 35, 12, E},
    {ControlKind::Static, -1, "kg/m^3", 111, 68, 28, 11, L},
    {ControlKind::Static, -1, "Field intensity:", 5, 40, 61, 11, L},
    {ControlKind::Edit, 6047, "", 71, 38, 35, 12, E},
    {ControlKind::Static, -1, "nT", 111, 40, 28, 11, L},
    {ControlKind::Static, -1, "Susceptibility:", 5, 83, 43, 9, L},
    {ControlKind::Edit, 6048, "", 71, 80, 35, 12, E},
    {ControlKind::Static, -1, "CGS", 111, 82, 28, 11, L},
};

std::string orEmpty(const char* s) { return s != nullptr ? s : ""; }

TEST_F(PanelTest, TemplateAndInitialDataAreThoseOfTheTable)
{
    // The dialog itself: a child with its own font (WS_CHILD | DS_SETFONT),
    // no caption, border or system menu, hidden when created.
    const DialogTemplate* t = AfxFindDialogTemplate(6000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, 6000u);
    EXPECT_EQ(t->x, 5);
    EXPECT_EQ(t->y, 10);
    EXPECT_EQ(t->cx, 217);
    EXPECT_EQ(t->cy, 98);
    EXPECT_EQ(t->style, 0x40000040u);
    EXPECT_EQ(t->exStyle, 0u);
    EXPECT_EQ(t->pointSize, 8);
    EXPECT_EQ(orEmpty(t->faceName), "MS Sans Serif");
    EXPECT_EQ(orEmpty(t->title), "");
    EXPECT_EQ(t->menu, nullptr);
    EXPECT_EQ(t->windowClass, nullptr);

    ASSERT_EQ(t->controls.size(), std::size(kExpected));
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const DialogControlTemplate& c = t->controls[i];
        const Row& r = kExpected[i];
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(orEmpty(c.text), r.text);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.cx, r.cx);
        EXPECT_EQ(c.cy, r.cy);
        EXPECT_EQ(c.style, r.style);
        EXPECT_EQ(c.exStyle, 0u);
    }

    // The initial-data block: the combo's two items, in this order.
    const DialogInitData* init = AfxFindDialogInitData(6000);
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init->records.size(), 2u);
    EXPECT_EQ(init->records[0].controlId, 6038);
    EXPECT_EQ(init->records[0].message, CB_ADDSTRING);
    EXPECT_EQ(orEmpty(init->records[0].text), "Induced");
    EXPECT_EQ(init->records[1].controlId, 6038);
    EXPECT_EQ(init->records[1].message, CB_ADDSTRING);
    EXPECT_EQ(orEmpty(init->records[1].text), "Arbitrary direction");
}

// Tab order as a user meets it: disabled direction fields are passed over.
TEST_F(PanelTest, TabOrderPassesOverTheDisabledDirectionFields)
{
    CQuorvelDlg& dlg = createPanel();
    std::vector<int> order;
    ASSERT_TRUE(UserSetFocus(dlg.GetDlgItem(IDC_MAG_TYPE)));
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(UserTab(&dlg));
        order.push_back(CWnd::GetFocus()->GetDlgCtrlID());
    }
    EXPECT_EQ(order, (std::vector<int>{6042, 6041, 6056, 6045, 6047, 6048, 6038}));
}

}  // namespace
