// Creation from templates, the window tree, and the window-system functions.
#include "TestModule.h"

#include <cstring>

namespace {

using DialogTest = FrameworkTest;

// The sample dialog, created as a hidden child of the host's window.
class SampleDialogTest : public FrameworkTest {
protected:
    // The dialog needs the fixture's host window, so the base set-up comes first. A failed
    // assertion here makes the test framework skip the test's body.
    void SetUp() override
    {
        FrameworkTest::SetUp();
        ASSERT_TRUE(dlg.Create(kSampleDialog, &host));
    }

    // As a member of the derived fixture it is constructed after host and destroyed before it, so
    // its pointer to the parent stays valid.
    CDialog dlg{kSampleDialog, &host};
};

TEST_F(SampleDialogTest, CreateBuildsControlsFromTheTemplateInTabOrder)
{

    WindowSnapshot d = GetWindowSnapshot(&dlg);
    EXPECT_EQ(d.kind, WindowKind::Dialog);
    EXPECT_EQ(d.templateId, kSampleDialog);
    EXPECT_FALSE(d.visible) << "a template without WS_VISIBLE makes a hidden dialog";
    EXPECT_EQ(d.style, WS_CHILD | DS_SETFONT);
    EXPECT_EQ(d.rect.left, 5);
    EXPECT_EQ(d.rect.bottom, 90);
    EXPECT_EQ(dlg.GetParent(), &host);
    EXPECT_EQ(FindChildDialog(&host, kSampleDialog), &dlg);
    // The search goes by template number: the sample dialog is a child of host, but it does not
    // match another number.
    EXPECT_EQ(FindChildDialog(&host, kEmptyDialog), nullptr);

    struct Expected {
        WindowKind kind;
        int id;
        const char* text;
        bool enabled;
    };
    const Expected rows[] = {
        {WindowKind::Static, -1, "Value A:", true}, {WindowKind::Edit, kEditA, "", true},
        {WindowKind::ComboBox, kCombo, "", true},   {WindowKind::Edit, kEditB, "", true},
        {WindowKind::Button, kButton, "Go", true},  {WindowKind::Edit, kDisabledEdit, "off", false},
    };
    std::vector<CWnd*> children = GetChildWindows(&dlg);
    // Must stop the test on a mismatch, because the loop below indexes rows by the child's
    // position and would read past its end.
    ASSERT_EQ(children.size(), std::size(rows));
    for (size_t i = 0; i < children.size(); ++i) {
        WindowSnapshot c = GetWindowSnapshot(children[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(c.kind, rows[i].kind);
        EXPECT_EQ(c.id, rows[i].id);
        EXPECT_EQ(c.text, rows[i].text);
        EXPECT_EQ(c.enabled, rows[i].enabled);
        EXPECT_TRUE(c.visible);
        EXPECT_EQ(children[i]->GetParent(), &dlg);
    }
    // The initial-data block: only the add-string records for the combo box.
    WindowSnapshot combo = GetWindowSnapshot(dlg.GetDlgItem(kCombo));
    EXPECT_EQ(combo.items, (std::vector<std::string>{"Alpha", "Beta"}));
    // Filling the list selects nothing: two items, but no current index.
    EXPECT_EQ(combo.curSel, -1);
    EXPECT_EQ(combo.rect.bottom - combo.rect.top, 48);
    // The object of a control has its kind's class.
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(kCombo))->GetCount(), 2);
    // OnInitDialog returned TRUE: the first control that takes the tab.
    EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kEditA));
}

// Create refuses an unknown template number, a parent object that has no window, a null parent,
// and a dialog that already has its window.
TEST_F(DialogTest, CreateFailsAndReportsForAMissingTemplateOrParent)
{
    CDialog missing(4242, &host);
    EXPECT_FALSE(missing.Create(4242, &host));
    EXPECT_EQ(missing.GetSafeHwnd(), nullptr);

    CWnd noWindow;
    CDialog orphan(kSampleDialog, &noWindow);
    EXPECT_FALSE(orphan.Create(kSampleDialog, &noWindow));
    CDialog noParent;
    EXPECT_FALSE(noParent.Create(kSampleDialog, nullptr)) << "a child template needs a parent";

    CDialog twice(kSampleDialog, &host);
    // The first creation has to succeed, or the refusal of the second would prove nothing.
    ASSERT_TRUE(twice.Create(kSampleDialog, &host));
    EXPECT_FALSE(twice.Create(kSampleDialog, &host));
}

TEST_F(DialogTest, EmptyTemplateMakesADialogWithoutControls)
{
    CDialog dlg(kEmptyDialog, &host);
    ASSERT_TRUE(dlg.Create(kEmptyDialog, &host));
    EXPECT_TRUE(GetChildWindows(&dlg).empty());
    EXPECT_EQ(dlg.GetDlgItem(kEditA), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(0), nullptr);
    // With no fields to exchange the call still succeeds, whereas moving the focus fails because
    // no control can take it.
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_FALSE(UserTab(&dlg));
}

TEST_F(DialogTest, VisibleTemplateShowsTheDialogAfterInitialisation)
{
    CDialog dlg(kVisibleDialog, &host);
    ASSERT_TRUE(dlg.Create(kVisibleDialog, &host));
    // This result also depends on host being visible, since IsWindowVisible takes the ancestors
    // into account.
    EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(SampleDialogTest, ShowWindowReturnsWhetherTheWindowWasVisible)
{
    struct Step {
        int cmd;
        BOOL wasVisible;
        bool visibleAfter;
    };
    // The rows run in order and each starts from the state the one before left, the first from the
    // hidden dialog of SetUp. The return value is the earlier state, not success: showing twice
    // gives FALSE, then TRUE.
    const Step steps[] = {
        {SW_HIDE, FALSE, false}, {SW_SHOW, FALSE, true},
        {SW_SHOW, TRUE, true},   {7 /* any other command shows */, TRUE, true},
        {SW_HIDE, TRUE, false},  {SW_HIDE, FALSE, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(dlg.ShowWindow(s.cmd) != 0, s.wasVisible != 0) << "command " << s.cmd;
        EXPECT_EQ(dlg.IsWindowVisible() != 0, s.visibleAfter);
    }
    // Visible only where every ancestor is.
    dlg.ShowWindow(SW_SHOW);
    // Hiding the parent leaves the child's own flag set, which the snapshot reports, while
    // IsWindowVisible turns false.
    host.ShowWindow(SW_HIDE);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(GetWindowSnapshot(&dlg).visible);
}

TEST_F(SampleDialogTest, InvalidateAndEnableReportLikeTheWindowSystem)
{
    EXPECT_TRUE(dlg.InvalidateRect(nullptr, FALSE));
    EXPECT_TRUE(InvalidateRect(dlg.m_hWnd, nullptr, TRUE));
    // The member and the free function count on the same window, one each.
    EXPECT_EQ(GetWindowSnapshot(&dlg).invalidations, 2u);
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, FALSE));

    CWnd* edit = dlg.GetDlgItem(kEditA);
    // EnableWindow returns whether the window was disabled before, so the first call gives FALSE
    // although it works.
    EXPECT_FALSE(edit->EnableWindow(FALSE)) << "was enabled";
    EXPECT_TRUE(edit->EnableWindow(FALSE)) << "was disabled";
    EXPECT_FALSE(edit->IsWindowEnabled());
    EXPECT_TRUE(edit->EnableWindow(TRUE));
    EXPECT_TRUE(edit->IsWindowEnabled());
    EXPECT_FALSE(EnableWindow(nullptr, TRUE));
}

TEST_F(SampleDialogTest, GetWindowTextCopiesAtMostMaxCountLessOne)
{
    HWND edit = dlg.GetDlgItem(kEditA)->m_hWnd;
    ASSERT_TRUE(SetWindowTextA(edit, "hello"));
    struct Row {
        int maxCount;
        int copied;
        const char* text;
    };
    // maxCount includes the terminator: 5 leaves room for "hell", and 6 is the smallest that holds
    // all of "hello".
    const Row rows[] = {{1, 0, ""}, {2, 1, "h"}, {5, 4, "hell"}, {6, 5, "hello"}, {64, 5, "hello"}};
    for (const Row& r : rows) {
        char buf[64];
        // The filling holds no zero byte, so the comparison succeeds only if the call itself wrote
        // the terminator.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(GetWindowTextA(edit, buf, r.maxCount), r.copied);
        EXPECT_STREQ(buf, r.text);
    }
    char untouched[4] = "abc";
    // A count of 0 leaves no room even for the terminator, so the buffer must stay as it was. With
    // a null window and room to write, the next case, the buffer is emptied instead.
    EXPECT_EQ(GetWindowTextA(edit, untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
    char buf[8] = "abc";
    EXPECT_EQ(GetWindowTextA(nullptr, buf, 8), 0);
    EXPECT_STREQ(buf, "");

    // Longer than the buffers above, to show that the CString overload returns the whole text and
    // does not cut it at a fixed size.
    const std::string longText(300, '7');
    SetWindowTextA(edit, longText.c_str());
    EXPECT_EQ(GetWindowTextLengthA(edit), 300);
    CString whole;
    dlg.GetDlgItem(kEditA)->GetWindowText(whole);
    EXPECT_EQ(whole, longText.c_str());
}

TEST_F(SampleDialogTest, ComboBoxMessages)
{
    HWND combo = dlg.GetDlgItem(kCombo)->m_hWnd;
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(GetWindowTextLengthA(combo), 4) << "a drop-down list shows its selected item";
    EXPECT_FALSE(SetWindowTextA(combo, "Gamma"));
    // The list holds two items, so 2 is one past the last index. The call fails and also drops the
    // selection made before.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 2, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), -1) << "an index out of range clears";
    // Adding returns the new item's index, here 2 after "Alpha" and "Beta"; the length that
    // follows counts the 5 letters of "Gamma" without a terminator.
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Gamma")), 2);
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXTLEN, 2, 0), 5);
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXTLEN, 3, 0), CB_ERR);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(SampleDialogTest, TabOrderFollowsTheTemplateAndSkipsWhatCannotTakeIt)
{
    dlg.GetDlgItem(kEditB)->EnableWindow(FALSE);
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        // Checked with an assertion because the next line dereferences the focused window.
        ASSERT_TRUE(UserTab(&dlg));
        order.push_back(CWnd::GetFocus()->GetDlgCtrlID());
    }
    // From kEditA: the label, kEditB (disabled) and kDisabledEdit are passed.
    EXPECT_EQ(order, (std::vector<int>{kCombo, kButton, kEditA, kCombo}));
    // Backwards from kCombo the label is passed again, which leads to kEditA.
    ASSERT_TRUE(UserTab(&dlg, TRUE));
    EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), kEditA);
}

TEST_F(SampleDialogTest, DestroyingTheHostDestroysTheTreeAndInvalidatesHandles)
{
    // Both handles are copied first, because after the destruction the objects no longer give
    // them: m_hWnd is null and GetDlgItem finds nothing.
    HWND dlgWnd = dlg.m_hWnd;
    HWND edit = dlg.GetDlgItem(kEditA)->m_hWnd;
    ASSERT_TRUE(host.DestroyWindow());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(dlgWnd));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(kEditA), nullptr);
    // The C++ object outlives its window; calls on it, or on the old handle, report failure.
    EXPECT_FALSE(dlg.ShowWindow(SW_SHOW));
    EXPECT_FALSE(dlg.UpdateData(FALSE));
    EXPECT_FALSE(SetWindowTextA(edit, "x"));
}

TEST_F(DialogTest, ObserverHearsOfStateChanges)
{
    struct Recorder : CWindowObserver {
        void OnWindowChange(HWND, WindowChange c) override { changes.push_back(c); }
        std::vector<WindowChange> changes;
    } recorder;
    CDialog dlg(kEmptyDialog, &host);
    ASSERT_TRUE(dlg.Create(kEmptyDialog, &host));
    // Installed after Create, so the changes of the creation are not recorded. The previous
    // observer is put back at the end because recorder is a local object and must not stay
    // registered beyond the test.
    CWindowObserver* previous = AfxSetWindowObserver(&recorder);
    dlg.ShowWindow(SW_SHOW);
    dlg.ShowWindow(SW_SHOW);  // no change, nothing to redraw
    dlg.Invalidate(FALSE);
    // Destroying the visible dialog reports one change, Destroyed, with no separate change of
    // visibility before it.
    dlg.DestroyWindow();
    AfxSetWindowObserver(previous);
    EXPECT_EQ(recorder.changes,
              (std::vector<WindowChange>{WindowChange::Visible, WindowChange::Invalidated, WindowChange::Destroyed}));
}

}  // namespace
