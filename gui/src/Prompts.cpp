#include "Prompts.h"

#include "DialogView.h"

#include <IGRFVector.h>
#include <UserInput.h>

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <string>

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

// The calendar day of a decimal year (00:00 UT of the day, as the model
// takes a date).
QDate dateOfDecimalYear(double t)
{
    if (!std::isfinite(t)) return QDate::currentDate();
    const int year = static_cast<int>(std::floor(t));
    const QDate first(year, 1, 1);
    return first.addDays(static_cast<qint64>(std::llround((t - year) * first.daysInYear())));
}

// A location field as the editor reads it: "." or the user's decimal
// separator as the point.
std::optional<double> editorNumber(const std::string& text)
{
    std::string s = text;
    char sep[8] = ".";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, sizeof sep) < 2) sep[0] = '.';
    for (char& c : s)
        if (c == sep[0]) c = '.';
    const auto first = s.find_first_not_of(" \t+"), last = s.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data() + first, s.data() + last + 1, v);
    if (ec != std::errc() || end != s.data() + last + 1) return std::nullopt;
    return v;
}

}  // namespace

void QtPrompts::addDateRow(QDialog& window, QVBoxLayout* layout, DialogView* view)
{
    auto* row = new QFormLayout;
    row->setContentsMargins(12, 0, 12, 8);
    auto* date = new QDateEdit(dateOfDecimalYear(CIGRFVector::GetModelDecimalYear()), &window);
    date->setObjectName(QStringLiteral("igrfDate"));
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date->setCalendarPopup(true);
    date->setToolTip(QStringLiteral("The day the reference field is evaluated for (00:00 UT)"));
    row->addRow(QStringLiteral("&Date (UTC):"), date);
    layout->addLayout(row);
    // The editor takes the model's date as it opens: for another date it is
    // closed and opened again with the location typed so far.
    QObject::connect(date, &QDateEdit::dateChanged, &window, [this, view](const QDate& d) {
        CDialog* dlg = view->dialog();
        if (dlg == nullptr || !reopenEditor || !CIGRFVector::SetModelDate(d.year(), d.month(), d.day())) return;
        std::array<std::string, 3> typed;
        const int ids[3] = {IDC_VELMORA_LONGITUDE, IDC_VELMORA_LATITUDE, IDC_VELMORA_ALTITUDE};
        for (std::size_t k = 0; k < 3; ++k)
            if (CWnd* field = dlg->GetDlgItem(ids[k])) typed[k] = GetWindowSnapshot(field).text;
        reopenWith_ = typed;
        if (CWnd* cancel = dlg->GetDlgItem(IDCANCEL)) UserClick(cancel);
    });
}

QWidget* QtPrompts::parentWindow() const
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return owner_;
}

int QtPrompts::OnMessageBox(const char* text, UINT type, UINT idPrompt)
{
    const ButtonSet set = buttonsOf(type);
    QMessageBox box(iconOf(type), QStringLiteral("Brisandel"), QString::fromUtf8(text != nullptr ? text : ""),
                    set.buttons, parentWindow());
    box.setObjectName(QStringLiteral("frameworkMessageBox"));
    box.setEscapeButton(set.escape);
    if (idPrompt == AFX_IDP_PARSE_REAL && describeNumberPrompt)
        if (const QString field = describeNumberPrompt(); !field.isEmpty()) box.setInformativeText(field);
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
    if (dlg.m_nIDTemplate == IDD_VELMORA_EDIT) addDateRow(window, layout, view);
    view->show();
    // Reopened for another date: the location as it was typed.
    if (dlg.m_nIDTemplate == IDD_VELMORA_EDIT && reopenWith_) {
        const int ids[3] = {IDC_VELMORA_LONGITUDE, IDC_VELMORA_LATITUDE, IDC_VELMORA_ALTITUDE};
        for (std::size_t k = 0; k < 3; ++k) UserTypeText(&dlg, ids[k], (*reopenWith_)[k].c_str());
        reopenWith_.reset();
    }
    // The dialog's own code ends the run (an OK its validation takes, a
    // Cancel); Escape or the close box leave it open, and the framework then
    // closes it as by its close box.
    QObject::connect(view, &DialogView::ended, &window, [&window] { window.done(QDialog::Accepted); });
    // The framework put the focus on the first control before the run.
    if (CWnd* focus = CWnd::GetFocus(); focus != nullptr && focus->GetParent() == &dlg)
        if (QWidget* w = view->control(focus->GetDlgCtrlID())) w->setFocus(Qt::OtherFocusReason);
    window.exec();
    if (reopenWith_ && reopenEditor) QTimer::singleShot(0, owner_, reopenEditor);
    if (dlg.m_nIDTemplate == IDD_VELMORA_EDIT) {
        lastLocation_.reset();
        std::array<double, 3> at{};
        const int ids[3] = {IDC_VELMORA_LONGITUDE, IDC_VELMORA_LATITUDE, IDC_VELMORA_ALTITUDE};
        for (std::size_t k = 0; k < 3; ++k) {
            CWnd* field = dlg.GetDlgItem(ids[k]);
            const std::optional<double> v = field ? editorNumber(GetWindowSnapshot(field).text) : std::nullopt;
            if (!v) return;
            at[k] = *v;
        }
        lastLocation_ = at;
    }
}

}  // namespace brisandel::gui
