// Data exchange, command routing through message maps, and modal runs
// answered by the prompt handler.
#include "TestModule.h"

#include <cmath>
#include <vector>

namespace {

// Drives the dialog framework through one dialog with two number fields, a combo and a button,
// covering data exchange, command routing and modal runs. Simulated user actions change the
// controls, and the tests then compare members, counters and window snapshots. The tests on
// ExchangeTest work on a dialog created during setup, while the modal ones give the prompt handler
// a script that acts on the dialog during DoModal. The order of the entries in DoDataExchange
// matters, because it decides which members are already saved when a later entry fails.
class CSampleDlg : public CDialog {
public:
    explicit CSampleDlg(CWnd* parent, UINT templateId = kSampleDialog) : CDialog(templateId, parent) {}

    // The same entries serve loading and saving, and the first failing one ends the pass. With
    // "3", choice 0 and "4,5" in the controls, m_a becomes 3 and m_sel 0, but m_b keeps 2.5.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kEditA, m_a);
        // An entry whose control is absent abandons the whole exchange, so the modal tests switch
        // this one off and exchange just the number fields.
        if (m_withCombo) DDX_CBIndex(pDX, kCombo, m_sel);
        DDX_Text(pDX, kEditB, m_b);
    }

    afx_msg void OnGo() { ++m_clicks; }
    afx_msg void OnSelChange() { ++m_selChanges; }

    // SaveStops and ModalRuns type neither 1.5 nor 2.5, so a number member that still holds its
    // starting value was not saved.
    double m_a = 1.5;
    int m_sel = -1;
    double m_b = 2.5;
    bool m_withCombo = true;
    int m_clicks = 0;
    int m_selChanges = 0;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSampleDlg, CDialog)
ON_BN_CLICKED(kButton, OnGo)
ON_CBN_SELCHANGE(kCombo, OnSelChange)
END_MESSAGE_MAP()

// A derived map: its own entry for the button wins, the base's combo entry
// is still reached through the chain.
class CDerivedDlg : public CSampleDlg {
public:
    using CSampleDlg::CSampleDlg;
    afx_msg void OnGoDerived() { ++m_derivedClicks; }
    int m_derivedClicks = 0;
    DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose map is searched when this one has no match.
BEGIN_MESSAGE_MAP(CDerivedDlg, CSampleDlg)
ON_BN_CLICKED(kButton, OnGoDerived)
END_MESSAGE_MAP()

class ExchangeTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so the bodies can use the
        // controls without checking that the dialog exists.
        ASSERT_TRUE(dlg.Create(kSampleDialog, &host));
    }
    // Reads the text held by the control, not the member, so a test can tell whether a load really
    // reached the window.
    std::string fieldText(int id) { return GetWindowSnapshot(dlg.GetDlgItem(id)).text; }

    CSampleDlg dlg{&host};
};

TEST_F(ExchangeTest, InitialisationLoadsTheMembers)
{
    // No UpdateData call comes before this, so these texts show that Create itself ran the loading
    // pass.
    EXPECT_EQ(fieldText(kEditA), "1.5");
    EXPECT_EQ(fieldText(kEditB), "2.5");
    EXPECT_EQ(GetWindowSnapshot(dlg.GetDlgItem(kCombo)).curSel, -1);
    EXPECT_TRUE(dlg.UpdateData(FALSE));
}

// One row holds what the user enters, followed by the members, the result and the focus expected
// after a single save.
struct SaveCase {
    const char* name;
    const char* textA;
    int choose;  // -1: leave the combo alone
    const char* textB;
    BOOL result;
    double a;
    int sel;
    double b;
    int focus;  // the control with the focus afterwards, 0: unchanged
};

class SaveStops : public ExchangeTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveStops, AtTheFirstFailingEntryWithFocusAndSelectionThere)
{
    const SaveCase& c = GetParam();
    ASSERT_TRUE(UserTypeText(&dlg, kEditA, c.textA));
    // UserChooseItem refuses -1, so a row without a choice has to skip the call rather than pass
    // the value on.
    if (c.choose >= 0) {
        ASSERT_TRUE(UserChooseItem(&dlg, kCombo, c.choose));
    }
    ASSERT_TRUE(UserTypeText(&dlg, kEditB, c.textB));
    // Parks the focus on the button, so that finding it in an edit field afterwards proves that
    // the failed save moved it there.
    ASSERT_TRUE(UserSetFocus(dlg.GetDlgItem(kButton)));

    EXPECT_EQ(dlg.UpdateData(TRUE), c.result);
    EXPECT_EQ(dlg.m_a, c.a);
    EXPECT_EQ(dlg.m_sel, c.sel);
    EXPECT_EQ(dlg.m_b, c.b);
    // One box even when both fields are bad, since the pass ends at the first failure.
    EXPECT_EQ(prompts.boxes.size(), c.result ? 0u : 1u);
    if (!c.result) {
        EXPECT_EQ(prompts.boxes[0].idPrompt, AFX_IDP_PARSE_REAL);
        EXPECT_EQ(prompts.boxes[0].type, MB_OK);
        EXPECT_EQ(prompts.boxes[0].text, "Please enter a number.");
    }
    const int focus = c.focus != 0 ? c.focus : kButton;
    EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(focus));
    if (c.focus != 0) {
        WindowSnapshot s = GetWindowSnapshot(dlg.GetDlgItem(c.focus));
        EXPECT_EQ(s.selStart, 0);
        EXPECT_EQ(s.selEnd, static_cast<int>(s.text.size())) << "the whole text is selected";
        // Rules out an empty field, where a selection from 0 to 0 would also count as the whole
        // text. For "3x" the selection runs from 0 to 2.
        EXPECT_GT(s.selEnd, 0);
    }
}

// " 4e2 " shows that surrounding blanks and an exponent are accepted, giving 400. In FirstFails
// the user did choose item 1, yet m_sel stays -1 because the combo entry comes after the failing
// field.
INSTANTIATE_TEST_SUITE_P(Rows, SaveStops,
                         ::testing::Values(SaveCase{"AllRead", "3", 1, " 4e2 ", TRUE, 3.0, 1, 400.0, 0},
                                           SaveCase{"FirstFails", "3x", 1, "4", FALSE, 1.5, -1, 2.5, kEditA},
                                           SaveCase{"LastFails", "3", 0, "4,5", FALSE, 3.0, 0, 2.5, kEditB},
                                           SaveCase{"BothFailFirstWins", "?", 1, "!", FALSE, 1.5, -1, 2.5, kEditA},
                                           SaveCase{"NoSelectionSavesMinusOne", "7", -1, "8", TRUE, 7.0, -1, 8.0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, ComboIndexMinusOneInBothDirections)
{
    ASSERT_TRUE(UserChooseItem(&dlg, kCombo, 1));
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_sel, 1);

    struct Row {
        int member;
        int shown;
    };
    // The combo has items 0 and 1, so 2 and -7 are out of range and clear the selection just as -1
    // does. Rows -1 and 2 each follow a valid index, so the clearing is a visible change.
    for (Row r : {Row{0, 0}, Row{-1, -1}, Row{1, 1}, Row{2, -1}, Row{-7, -1}}) {
        dlg.m_sel = r.member;
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(GetWindowSnapshot(dlg.GetDlgItem(kCombo)).curSel, r.shown) << "member " << r.member;
        // A value no save can produce here, so a pass that left the member alone would be noticed.
        dlg.m_sel = 99;
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_sel, r.shown) << "a cleared selection saves as -1";
    }
}

TEST_F(ExchangeTest, NotificationsComeOnlyFromTheUser)
{
    // Four changes made by the program: a load, a member call, a raw message and a new text. None
    // of them may reach the handlers.
    dlg.m_sel = 1;
    dlg.UpdateData(FALSE);
    static_cast<CComboBox*>(dlg.GetDlgItem(kCombo))->SetCurSel(0);
    SendMessageA(dlg.GetDlgItem(kCombo)->m_hWnd, CB_SETCURSEL, 1, 0);
    dlg.GetDlgItem(kEditA)->SetWindowText("5");
    EXPECT_EQ(dlg.m_selChanges, 0);
    EXPECT_EQ(dlg.m_clicks, 0);

    EXPECT_TRUE(UserChooseItem(&dlg, kCombo, 0));
    EXPECT_TRUE(UserChooseItem(&dlg, kCombo, 0)) << "choosing the same item again still notifies";
    EXPECT_TRUE(UserClick(&dlg, kButton));
    EXPECT_EQ(dlg.m_selChanges, 2);
    EXPECT_EQ(dlg.m_clicks, 1);

    // What a user cannot do changes nothing and raises nothing.
    EXPECT_FALSE(UserChooseItem(&dlg, kCombo, 2));
    EXPECT_FALSE(UserChooseItem(&dlg, kCombo, -1));
    EXPECT_FALSE(UserTypeText(&dlg, kCombo, "Alpha"));
    EXPECT_FALSE(UserTypeText(&dlg, kDisabledEdit, "1"));
    // An edit field cannot be clicked as a button, and 4242 is an id without a control in this
    // dialog.
    EXPECT_FALSE(UserClick(&dlg, kEditA));
    EXPECT_FALSE(UserClick(&dlg, 4242));
    dlg.GetDlgItem(kButton)->EnableWindow(FALSE);
    EXPECT_FALSE(UserClick(&dlg, kButton));
    EXPECT_EQ(dlg.m_selChanges, 2);
    EXPECT_EQ(dlg.m_clicks, 1);
    EXPECT_EQ(fieldText(kDisabledEdit), "off");
}

TEST_F(ExchangeTest, TypingReplacesTheTextAndLeavesTheCaretAtTheEnd)
{
    ASSERT_TRUE(UserTypeText(&dlg, kEditA, "12.25"));
    WindowSnapshot s = GetWindowSnapshot(dlg.GetDlgItem(kEditA));
    EXPECT_EQ(s.text, "12.25");
    // The caret is an empty selection, so both ends equal the length of "12.25", which is 5.
    EXPECT_EQ(s.selStart, 5);
    EXPECT_EQ(s.selEnd, 5);
    EXPECT_TRUE(s.focused);
}

TEST(MessageMapTest, DerivedEntriesComeFirstAndTheChainReachesTheBase)
{
    // The dialog is never created: OnCmdMsg searches the maps without needing a window.
    CDerivedDlg d(nullptr);
    EXPECT_TRUE(d.OnCmdMsg(kButton, BN_CLICKED));
    EXPECT_TRUE(d.OnCmdMsg(kCombo, CBN_SELCHANGE));
    EXPECT_FALSE(d.OnCmdMsg(kCombo, BN_CLICKED)) << "the code must match as well as the id";
    EXPECT_FALSE(d.OnCmdMsg(4242, BN_CLICKED));
    EXPECT_EQ(d.m_derivedClicks, 1);
    // The search ends at the first match, so the base's handler for the same button does not run
    // as well.
    EXPECT_EQ(d.m_clicks, 0);
    EXPECT_EQ(d.m_selChanges, 1);
}

TEST_F(ExchangeTest, AMissingControlAbandonsTheExchangeWithoutAPrompt)
{
    CSampleDlg empty(&host, kEmptyDialog);
    // Create succeeds although its loading pass finds none of the controls.
    ASSERT_TRUE(empty.Create(kEmptyDialog, &host));
    EXPECT_FALSE(empty.UpdateData(FALSE));
    EXPECT_FALSE(empty.UpdateData(TRUE));
    EXPECT_EQ(empty.m_a, 1.5);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Modal runs, answered by the test's prompt handler.
class ModalTest : public FrameworkTest {};

// Clicking OK saves the fields and ends the dialog, so m_a is 10 when DoModal returns.
void acceptValues(CDialog& d)
{
    UserTypeText(&d, kEditA, "10");
    UserTypeText(&d, kEditB, "20");
    UserClick(&d, IDOK);
}

void badThenCancel(CDialog& d)
{
    UserTypeText(&d, kEditA, "ten");
    UserClick(&d, IDOK);  // refused: the dialog stays open
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(kEditA));
    // Cancel ends the run without saving, which is why this case expects m_a to be 1.5 still.
    UserClick(&d, IDCANCEL);
}

// Returns with the dialog still open. The run then ends with IDCANCEL, as if the user had closed
// it.
void doNothing(CDialog& d) { EXPECT_TRUE(d.IsWindowVisible()); }

struct ModalCase {
    const char* name;
    void (*script)(CDialog&);
    INT_PTR result;
    double a;
    size_t boxes;
};

class ModalRuns : public ModalTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalRuns, ReturnTheCodeGivenToEndDialog)
{
    const ModalCase& c = GetParam();
    prompts.script = c.script;
    CSampleDlg d(nullptr, kModalDialog);
    d.m_withCombo = false;
    // Gives the host the focus first, so that the check after the run shows it was handed back.
    host.SetFocus();
    EXPECT_EQ(d.DoModal(), c.result);
    EXPECT_EQ(CWnd::GetFocus(), &host);
    EXPECT_EQ(prompts.modalRuns, 1);
    EXPECT_EQ(d.m_a, c.a);
    EXPECT_EQ(prompts.boxes.size(), c.boxes);
    EXPECT_EQ(d.m_hWnd, nullptr) << "the window is gone after the run";
}

INSTANTIATE_TEST_SUITE_P(Rows, ModalRuns,
                         ::testing::Values(ModalCase{"Accepted", acceptValues, IDOK, 10.0, 0},
                                           ModalCase{"RefusedThenCancelled", badThenCancel, IDCANCEL, 1.5, 1},
                                           ModalCase{"LeftOpen", doNothing, IDCANCEL, 1.5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A presentation closes its modal window when told the dialog ended: not
// when OK is refused, once when it is taken.
struct EndRecorder : CWindowObserver {
    // Keeps the handles in the order the dialogs ended and ignores the other kinds of change.
    void OnWindowChange(HWND h, WindowChange c) override
    {
        if (c == WindowChange::Ended) ended.push_back(h);
    }
    std::vector<HWND> ended;
};
// A script receives nothing but the dialog, so it reaches the recorder through this pointer. It
// must be set before DoModal runs such a script.
EndRecorder* listeningRecorder = nullptr;

void refusedThenAccepted(CDialog& d)
{
    UserTypeText(&d, kEditA, "ten");
    UserClick(&d, IDOK);
    EXPECT_TRUE(listeningRecorder->ended.empty()) << "a refused OK does not end the dialog";
    UserTypeText(&d, kEditA, "10");
    UserClick(&d, IDOK);
    // Compared inside the script because the window still exists here; m_hWnd is null once DoModal
    // has returned. Equality with a one-element list also proves that the end was reported once.
    EXPECT_EQ(listeningRecorder->ended, std::vector<HWND>{d.m_hWnd});
}

TEST_F(ModalTest, ObserverHearsTheEndOnlyWhenTheDialogEnds)
{
    EndRecorder recorder;
    listeningRecorder = &recorder;
    CWindowObserver* previous = AfxSetWindowObserver(&recorder);
    prompts.script = refusedThenAccepted;
    CSampleDlg d(nullptr, kModalDialog);
    d.m_withCombo = false;
    EXPECT_EQ(d.DoModal(), IDOK);
    prompts.script = doNothing;
    CSampleDlg left(nullptr, kModalDialog);
    left.m_withCombo = false;
    EXPECT_EQ(left.DoModal(), IDCANCEL);
    // The recorder is a local object, so the earlier observer must be back in place before it is
    // destroyed.
    AfxSetWindowObserver(previous);
    listeningRecorder = nullptr;
    EXPECT_EQ(recorder.ended.size(), 2u) << "a dialog left open is ended by its close box";
}

TEST_F(ModalTest, MissingTemplateGivesMinusOneWithoutAPrompt)
{
    CDialog d(4242, nullptr);
    EXPECT_EQ(d.DoModal(), -1);
    // The run fails before the prompt handler is asked to drive a dialog.
    EXPECT_EQ(prompts.modalRuns, 0);
}

TEST_F(ModalTest, DefaultHandlerPressesOKAndAnswersTheFirstButton)
{
    // Null selects the built-in handler. It presses OK on a dialog whose fields hold the loaded
    // 1.5 and 2.5, so the save succeeds and the run ends with IDOK.
    AfxSetPromptHandler(nullptr);
    CSampleDlg d(nullptr, kModalDialog);
    d.m_withCombo = false;
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(AfxMessageBox("shown on standard error"), IDOK);
    EXPECT_EQ(AfxMessageBox("question", MB_YESNO), IDYES);
    EXPECT_EQ(AfxMessageBox(AFX_IDP_PARSE_REAL, MB_OKCANCEL), IDOK);
}

TEST_F(ModalTest, MessageBoxesForStringResources)
{
    prompts.answer = IDCANCEL;
    EXPECT_EQ(AfxMessageBox(AFX_IDP_PARSE_REAL), IDCANCEL);
    EXPECT_EQ(AfxMessageBox(kModuleString, MB_OKCANCEL), IDCANCEL);
    // Returns 0 rather than the prepared answer and records no box, so the four calls leave three
    // records and the plain text is at index 2.
    EXPECT_EQ(AfxMessageBox(4242), 0) << "no module has the string: no prompt";
    EXPECT_EQ(AfxMessageBox("plain text"), IDCANCEL);
    ASSERT_EQ(prompts.boxes.size(), 3u);
    EXPECT_EQ(prompts.boxes[0].text, "Please enter a number.");
    EXPECT_EQ(prompts.boxes[1].text, "A string of the test module.");
    EXPECT_EQ(prompts.boxes[1].type, MB_OKCANCEL);
    EXPECT_EQ(prompts.boxes[2].idPrompt, 0u);
}

}  // namespace
