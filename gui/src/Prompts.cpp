#include "Prompts.h"

#include "DialogView.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QVBoxLayout>

namespace brisandel::gui {

namespace {

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape;  // also the answer when the box is closed
};

ButtonSet buttonsOf(UINT type)
{
    using B = QMessageBox;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {B::Ok | B::Cancel, B::Cancel};
    case 2: return {B::Abort | B::Retry | B::Ignore, B::Abort};
    case MB_YESNOCANCEL: return {B::Yes | B::No | B::Cancel, B::Cancel};
    case MB_YESNO: return {B::Yes | B::No, B::No};
    case 5: return {B::Retry | B::Cancel, B::Cancel};
    default: return {B::Ok, B::Ok};
    }
}

int answerOf(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

QMessageBox::Icon iconOf(UINT type)
{
    switch (type & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::Warning;  // the number prompt says the input is wrong
    }
}

}  // namespace

QWidget* QtPrompts::parentWindow() const
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return owner_;
}

int QtPrompts::OnMessageBox(const char* text, UINT type, UINT)
{
    const ButtonSet set = buttonsOf(type);
    QMessageBox box(iconOf(type), QStringLiteral("Brisandel"), QString::fromUtf8(text != nullptr ? text : ""),
                    set.buttons, parentWindow());
    box.setObjectName(QStringLiteral("frameworkMessageBox"));
    box.setEscapeButton(set.escape);
    const int pressed = box.exec();
    const auto button = static_cast<QMessageBox::StandardButton>(pressed);
    return answerOf(set.buttons.testFlag(button) ? button : set.escape);
}

void QtPrompts::OnModalDialog(CDialog& dlg)
{
    QDialog window(parentWindow());
    window.setObjectName(QStringLiteral("frameworkDialog_%1").arg(dlg.m_nIDTemplate));
    window.setWindowTitle(QString::fromUtf8(GetWindowSnapshot(&dlg).text.c_str()));
    auto* view = new DialogView(&dlg, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view->show();
    // The dialog's own code ends the run (an OK its validation takes, a
    // Cancel); Escape or the close box leave it open, and the framework then
    // closes it as by its close box.
    QObject::connect(view, &DialogView::ended, &window, [&window] { window.done(QDialog::Accepted); });
    // The framework put the focus on the first control before the run.
    if (CWnd* focus = CWnd::GetFocus(); focus != nullptr && focus->GetParent() == &dlg)
        if (QWidget* w = view->control(focus->GetDlgCtrlID())) w->setFocus(Qt::OtherFocusReason);
    window.exec();
}

}  // namespace brisandel::gui
