/*
 * Shows a framework dialog as Qt widgets and keeps the two in step. build makes one widget per
 * child window from snapshots of the dialog, with positions worked out from dialog units. What the
 * user does goes from the widgets' signals and eventFilter to the framework's User calls; what the
 * framework changes comes back through Presenter, its window observer, to windowChanged and sync.
 * acting_ names the control whose user action is being handed on, so that its own echo does not
 * move the caret or the focus. An edit's whole text is kept in its fullText property, since the
 * widget may show a shortened one.
 */
#include "DialogView.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "NumberText.h"

#include <algorithm>
#include <cmath>

namespace brisandel::gui {

namespace {

// The dialog manager's MulDiv: a * b / c rounded half away from zero.
int mulDiv(long a, int b, int c)
{
    // Worked out in double, so the product cannot overflow an int. With 2 * 5 / 4 = 2.5 the result
    // is 3, and with -2.5 it is -3; adding 0.5 and cutting off would give -2 there.
    const double v = static_cast<double>(a) * b / c;
    return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

QString fromFramework(const std::string& text)
{
    // The length is passed along, so the text need not end at a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A drop-down list's closed box is an edit's height (12 units) high; the
// rest of its template height is the dropped list.
constexpr int kClosedComboUnits = 12;

}  // namespace

BaseUnits baseUnitsOf(const QFont& font)
{
    // The average width of the 52 Latin letters, rounded, as the dialog
    // manager takes it; the height is the font's line height.
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // width / 26 is twice the average letter width, and adding 1 before halving rounds it. A width
    // of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
    return BaseUnits{(width / 26 + 1) / 2, fm.height()};
}

// Converts the edges and takes the size from their difference, so that controls sharing an edge in
// the template share it on the screen. With a base width of 7, edges 2 and 4 become 4 and 7, a
// width of 3, though 2 units alone would round to 4.
QRect dialogUnitsToPixels(const RECT& r, BaseUnits u)
{
    const int left = mulDiv(r.left, u.x, 4), right = mulDiv(r.right, u.x, 4);
    const int top = mulDiv(r.top, u.y, 8), bottom = mulDiv(r.bottom, u.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

QFont templateFont(const DialogTemplate& t)
{
    QFont font;
    // Without a face name or a positive size, the application's default font keeps its own.
    if (t.faceName != nullptr && *t.faceName != '\0') font.setFamily(QString::fromLatin1(t.faceName));
    if (t.pointSize > 0) font.setPointSize(t.pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogView::DialogView(CDialog* dialog, QWidget* parent)
    : QWidget(parent), dialog_(dialog), hWnd_(dialog != nullptr ? dialog->m_hWnd : nullptr)
{
    setObjectName(QStringLiteral("dialog_%1").arg(dialog != nullptr ? dialog->m_nIDTemplate : 0));
    // Built before the view is registered: build reads the present state from snapshots, and
    // changes are handed to the view from add onwards.
    build();
    Presenter::instance().add(this);
}

DialogView::~DialogView() { Presenter::instance().remove(this); }

// Makes the widgets in the framework's order of child windows, then sets the tab order and the
// accessible names, which both need the complete list of controls. An invalid dialog window leaves
// the view empty.
void DialogView::build()
{
    const WindowSnapshot self = GetWindowSnapshot(hWnd_);
    if (!self.valid) return;
    // The font has to be set before the base units are taken from it, as all positions and sizes
    // below depend on them.
    if (const DialogTemplate* t = AfxFindDialogTemplate(self.templateId)) setFont(templateFont(*t));
    units_ = baseUnitsOf(font());
    // The client area: the template's size, wherever the dialog sits.
    const RECT size{0, 0, self.rect.right - self.rect.left, self.rect.bottom - self.rect.top};
    setFixedSize(dialogUnitsToPixels(size, units_).size());

    for (CWnd* wnd : GetChildWindows(dialog_)) {
        const WindowSnapshot s = GetWindowSnapshot(wnd);
        Control c;
        c.hWnd = wnd->m_hWnd;
        c.wnd = wnd;
        c.id = s.id;
        c.kind = s.kind;
        c.rect = dialogUnitsToPixels(s.rect, units_);
        // shown is the widget's place on the screen and c.rect the template's. They differ for a
        // drop-down list, whose template height includes the opened list.
        QRect shown = c.rect;
        const bool tabStop = (s.style & WS_TABSTOP) != 0;
        switch (s.kind) {
        case WindowKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly((s.style & ES_READONLY) != 0);
            edit->setFrame((s.style & WS_BORDER) != 0);
            // showEditText measures the room from the widget's width and frame, so both have to be
            // set before the text.
            edit->setGeometry(shown);
            showEditText(edit, fromFramework(s.text));
            // The handlers keep the window handle and look the control up again. A pointer into
            // controls_ would dangle as the vector grows, and once the dialog is destroyed the
            // lookup finds nothing.
            const HWND h = c.hWnd;
            // textEdited comes from the user's typing and not from setText, so text put in by sync
            // does not return to the framework as typing.
            connect(edit, &QLineEdit::textEdited, this, [this, h, edit](const QString& text) {
                Control* ctl = find(h);
                if (ctl == nullptr) return;
                // Stored before the framework is told, so that sync finds the same text when the
                // change is reported back and leaves the edit alone.
                edit->setProperty("fullText", text);
                edit->setToolTip(text);
                acting_ = h;
                const bool taken = UserTypeText(ctl->wnd, text.toUtf8().constData());
                acting_ = nullptr;
                if (!taken) {
                    // The typing was refused: the framework still has its old text, which differs
                    // from fullText, so sync puts it back.
                    sync(*ctl, WindowChange::Text);
                    return;
                }
                // Remembered until the focus leaves, when eventFilter emits fieldLeft for it.
                ctl->typed = true;
                emit userTyped(ctl->id);
                emit fieldChanged(ctl->id);
            });
            connect(edit, &QLineEdit::returnPressed, this, [this, h] {
                if (Control* ctl = find(h)) emit returnPressed(ctl->id);
            });
            c.widget = edit;
            break;
        }
        case WindowKind::ComboBox: {
            auto* combo = new QComboBox(this);
            for (const std::string& item : s.items) combo->addItem(fromFramework(item));
            combo->setCurrentIndex(s.curSel);
            const int closed = std::min(c.rect.height(), mulDiv(kClosedComboUnits, units_.y, 8));
            shown.setHeight(closed);
            // Counts the rows that fit the template's dropped part. With a base height of 16, a
            // template height of 60 units is 120 pixels and the closed box 24, which leaves 96 /
            // 16 = 6 items.
            combo->setMaxVisibleItems(std::max(1, (c.rect.height() - closed) / std::max(1, units_.y)));
            const HWND h = c.hWnd;
            connect(combo, &QComboBox::activated, this, [this, h](int index) {
                Control* ctl = find(h);
                if (ctl == nullptr) return;
                acting_ = h;
                const bool taken = UserChooseItem(ctl->wnd, index);
                acting_ = nullptr;
                // Done whether the choice was taken or not, so the box ends on the framework's
                // selection. setCurrentIndex does not emit activated, so this does not come back
                // here.
                sync(*ctl, WindowChange::Selection);
                if (taken) emit userChose(ctl->id, index);
            });
            c.widget = combo;
            break;
        }
        case WindowKind::Button: {
            auto* button = new QPushButton(fromFramework(s.text), this);
            // Qt would otherwise let a focused button in a QDialog take over as the default; here
            // the template's style decides.
            button->setAutoDefault(false);
            // The low four bits of a button's style hold its type, so they are compared as one
            // number and not tested as flags.
            button->setDefault((s.style & 0xF) == BS_DEFPUSHBUTTON);
            const HWND h = c.hWnd;
            // Not marked as a user action: the handler's own changes (a
            // failed exchange putting the focus on a field) must show.
            connect(button, &QPushButton::clicked, this, [this, h] {
                Control* ctl = find(h);
                if (ctl == nullptr) return;
                UserClick(ctl->wnd);
                // The click may have closed the dialog and cleared controls_, so ctl is not used
                // after it; keepFocusInside checks the window for itself.
                keepFocusInside();
            });
            c.widget = button;
            break;
        }
        default: {
            auto* label = new QLabel(fromFramework(s.text), this);
            // Keeps text that looks like markup from being read as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            c.widget = label;
            break;
        }
        }
        // Labels often share one id that is not positive, so such a control is named by its place
        // in the list, which keeps the names distinct.
        c.widget->setObjectName(c.id > 0 ? QStringLiteral("control_%1").arg(c.id)
                                         : QStringLiteral("label_%1").arg(controls_.size()));
        c.widget->setGeometry(shown);
        // StrongFocus also marks the controls that orderTabsAsShown puts in order; ClickFocus
        // keeps one without a tab stop within reach of the mouse.
        if (c.kind == WindowKind::Static)
            c.widget->setFocusPolicy(Qt::NoFocus);
        else
            c.widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        c.widget->setEnabled(s.enabled);
        c.widget->setVisible(s.visible);
        // Sends the control's focus events through eventFilter, which swaps the whole and the
        // shortened text and tells the framework where the focus is.
        c.widget->installEventFilter(this);
        controls_.push_back(c);
    }

    orderTabsAsShown();

    // Accessible names from the labels: the label to the left on the same
    // row, and where a row holds several fields, the column head above.
    for (const Control& c : controls_) {
        if (c.kind == WindowKind::Static) continue;
        const Control* rowLabel = nullptr;
        const Control* columnHead = nullptr;
        bool sharedRow = false;
        for (const Control& l : controls_) {
            if (&l == &c) continue;
            // Two controls are on one row when their vertical extents overlap, even if their tops
            // differ by some pixels.
            const bool sameRow = l.rect.top() < c.rect.bottom() && c.rect.top() < l.rect.bottom();
            if (l.kind != WindowKind::Static) {
                // Another control of the same kind on the row means that the row's label alone
                // does not tell them apart, so the column head joins the name.
                sharedRow |= sameRow && l.kind == c.kind;
                continue;
            }
            if (sameRow && l.rect.right() < c.rect.left() &&
                (rowLabel == nullptr || l.rect.right() > rowLabel->rect.right()))
                rowLabel = &l;
            // A head must end above the control and overlap it sideways; the lowest such label is
            // the nearest one and wins.
            const bool above =
                l.rect.bottom() <= c.rect.top() && l.rect.left() < c.rect.right() && c.rect.left() < l.rect.right();
            if (above && (columnHead == nullptr || l.rect.bottom() > columnHead->rect.bottom())) columnHead = &l;
        }
        QString name;
        // Row label "A" and column head "B" give "A B" on a shared row. A control alone on its row
        // is named "A", and one without a row label on a shared row just "B".
        if (rowLabel != nullptr) name = static_cast<QLabel*>(rowLabel->widget)->text();
        if (sharedRow && columnHead != nullptr)
            name +=
                (name.isEmpty() ? QString() : QStringLiteral(" ")) + static_cast<QLabel*>(columnHead->widget)->text();
        // A button is known by its own text, whatever labels stand around it.
        if (c.kind == WindowKind::Button) name = static_cast<QPushButton*>(c.widget)->text();
        c.widget->setAccessibleName(name);
    }
    // Shown last, when the controls are complete.
    setVisible(self.visible);
}

void DialogView::orderTabsAsShown()
{
    // Tab order is the order on the screen, row by row and left to right
    // within a row (a template may list its controls otherwise); Qt passes
    // over disabled controls as the dialog manager does.
    std::vector<const Control*> order;
    for (const Control& c : controls_)
        if (c.widget->focusPolicy() == Qt::StrongFocus) order.push_back(&c);
    // Sorted by middle, so that controls of unequal height on one row come out side by side; the
    // order from left to right follows once the rows are known.
    std::stable_sort(order.begin(), order.end(),
                     [](const Control* a, const Control* b) { return a->rect.center().y() < b->rect.center().y(); });
    // A control starts a new row below the middle of the row's first one.
    std::vector<std::vector<const Control*>> rows;
    for (const Control* c : order) {
        // Measured against the row's first control, not the last one added, so a slow downward
        // drift cannot run several rows together. A first control at top 20 and 24 high has its
        // middle at 31: a control at top 28 joins the row, one at 33 starts the next.
        if (rows.empty() || c->rect.top() > rows.back().front()->rect.center().y()) rows.emplace_back();
        rows.back().push_back(c);
    }
    QWidget* previous = nullptr;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const Control* a, const Control* b) { return a->rect.left() < b->rect.left(); });
        for (const Control* c : row) {
            // Links one control to the next, across the row ends too, so the rows form a single
            // chain.
            if (previous != nullptr) QWidget::setTabOrder(previous, c->widget);
            previous = c->widget;
        }
    }
}

void DialogView::keepFocusInside()
{
    // A click the dialog's code refused (OK on a location that does not
    // read) leaves the dialog open: the keys must still reach it.
    if (hWnd_ == nullptr || !isVisible() || !window()->isModal()) return;
    QWidget* focus = QApplication::focusWidget();
    // The dialog's code may have put the focus on the field at fault, and that choice stands.
    if (focus != nullptr && isAncestorOf(focus)) return;
    for (const Control& c : controls_) {
        auto* edit = qobject_cast<QLineEdit*>(c.widget);
        if (edit == nullptr || edit->isReadOnly() || !edit->isEnabled() || !edit->isVisible()) continue;
        window()->activateWindow();
        // A tab reason makes the line edit select its text. It also gets past the test for
        // OtherFocusReason in eventFilter, so the framework learns of the new focus.
        edit->setFocus(Qt::TabFocusReason);
        return;
    }
}

// Puts a text into an edit: whole while the user is in it, otherwise shortened to what fits.
// fullText and the tool tip hold the whole text in both cases.
void DialogView::showEditText(QLineEdit* edit, const QString& text)
{
    edit->setProperty("fullText", text);
    edit->setToolTip(text);
    if (edit->hasFocus()) {
        // setText moves the caret to the end, so it is left out when the text is already there.
        if (edit->text() != text) edit->setText(text);
        return;
    }
    const QFontMetrics fm(edit->font());
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    // Qt keeps two pixels on either side of the text and one for the caret.
    const int room = edit->width() - 2 * frame - 5;
    const std::string shown = fittingText(text.toStdString(), [&](const std::string& s) {
        return fm.horizontalAdvance(QString::fromStdString(s)) <= room;
    });
    edit->setText(QString::fromStdString(shown));
    // The start of the number, whatever the caret did.
    edit->setCursorPosition(0);
}

QString DialogView::fieldText(int id) const
{
    const Control* c = find(id);
    auto* edit = c != nullptr ? qobject_cast<QLineEdit*>(c->widget) : nullptr;
    // Read from the property, as the widget's own text may be the shortened one.
    return edit != nullptr ? edit->property("fullText").toString() : QString();
}

std::vector<int> DialogView::editIds() const
{
    std::vector<int> out;
    for (const Control& c : controls_)
        if (c.kind == WindowKind::Edit) out.push_back(c.id);
    return out;
}

// Gives field labels a letter for the keyboard and the field as buddy. Takes the letters in use
// and returns them with the new ones added, so that the result can be passed on to the next
// caller.
QString DialogView::addMnemonics(QString taken)
{
    taken = taken.toLower();
    for (const Control& field : controls_) {
        if (field.kind != WindowKind::Edit && field.kind != WindowKind::ComboBox) continue;
        // The label to the left on the field's row, naming no other field.
        const Control* label = nullptr;
        int fields = 0;
        for (const Control& l : controls_) {
            const bool sameRow = l.rect.top() < field.rect.bottom() && field.rect.top() < l.rect.bottom();
            if (!sameRow) continue;
            if (l.kind == WindowKind::Static && l.rect.right() < field.rect.left() &&
                (label == nullptr || l.rect.right() > label->rect.right()))
                label = &l;
            // The field meets itself in this loop, so a count of 1 means that it is alone of its
            // kind on the row.
            if (l.kind == field.kind) ++fields;
        }
        if (label == nullptr || fields != 1) continue;
        auto* text = qobject_cast<QLabel*>(label->widget);
        // A label that already has a buddy or an ampersand is left alone, so a label serves one
        // field at most.
        if (text == nullptr || text->buddy() != nullptr || text->text().contains(QLatin1Char('&'))) continue;
        QString s = text->text();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar ch = s[i].toLower();
            if (!ch.isLetter() || taken.contains(ch)) continue;
            taken += ch;
            // With "f" taken, "Field" becomes "F&ield" and i is added to the letters. A label
            // whose letters are all taken stays as it is, without a buddy.
            s.insert(i, QLatin1Char('&'));
            text->setTextFormat(Qt::PlainText);
            text->setText(s);
            text->setBuddy(field.widget);
            break;
        }
    }
    return taken;
}

QWidget* DialogView::control(int id) const
{
    const Control* c = find(id);
    return c != nullptr ? c->widget : nullptr;
}

std::vector<QWidget*> DialogView::controls() const
{
    std::vector<QWidget*> out;
    for (const Control& c : controls_) out.push_back(c.widget);
    return out;
}

QRect DialogView::templateRect(int id) const
{
    const Control* c = find(id);
    return c != nullptr ? c->rect : QRect();
}

DialogView::Control* DialogView::find(HWND hWnd)
{
    for (Control& c : controls_)
        if (c.hWnd == hWnd) return &c;
    return nullptr;
}

// Returns the first control with this id; controls that share an id cannot be told apart here,
// while the handle lookup above can.
const DialogView::Control* DialogView::find(int id) const
{
    for (const Control& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

void DialogView::windowChanged(HWND hWnd, WindowChange change)
{
    // Changes of the dialog window itself act on the whole view; those of other windows are passed
    // to sync when they belong to one of the controls, and are ignored otherwise.
    if (hWnd == hWnd_) {
        switch (change) {
        case WindowChange::Visible: setVisible(GetWindowSnapshot(hWnd).visible); break;
        case WindowChange::Invalidated: update(); break;
        case WindowChange::Ended: emit ended(); break;
        case WindowChange::Destroyed:
            hWnd_ = nullptr;
            dialog_ = nullptr;
            // The widgets stay as children of the view, so they are disabled while the list still
            // names them. Clearing it then leaves the handlers' lookups with nothing to find.
            for (Control& c : controls_) c.widget->setEnabled(false);
            controls_.clear();
            break;
        default: break;
        }
        return;
    }
    if (Control* c = find(hWnd)) sync(*c, change);
}

// Brings one widget up to the framework's state. The snapshot is taken now, so the widget gets the
// window's present state and not the one at the time of the change.
void DialogView::sync(Control& c, WindowChange change)
{
    const WindowSnapshot s = GetWindowSnapshot(c.hWnd);
    if (!s.valid) return;
    // The control the user is working in already shows what they did.
    const bool acting = c.hWnd == acting_;
    switch (change) {
    case WindowChange::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            // Compared with fullText, since the shown text may be shortened and would then differ
            // without any change.
            if (edit->property("fullText").toString() != fromFramework(s.text)) {
                showEditText(edit, fromFramework(s.text));
                // Qt takes a start and a length, the framework a start and an end: 2 to 5 becomes
                // a start of 2 and a length of 3.
                if (!acting && edit->hasFocus()) edit->setSelection(s.selStart, s.selEnd - s.selStart);
                emit fieldChanged(c.id);
            }
        } else if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            label->setText(fromFramework(s.text));
        } else if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            button->setText(fromFramework(s.text));
        }
        break;
    case WindowChange::Enabled: c.widget->setEnabled(s.enabled); break;
    case WindowChange::Visible: c.widget->setVisible(s.visible); break;
    case WindowChange::Focus:
        // OtherFocusReason marks the focus as the framework's own; eventFilter looks for it and
        // does not send the focus back.
        if (s.focused && !acting) c.widget->setFocus(Qt::OtherFocusReason);
        break;
    case WindowChange::Selection:
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            if (!acting && edit->hasFocus()) edit->setSelection(s.selStart, s.selEnd - s.selStart);
        } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
            combo->setCurrentIndex(s.curSel);
        }
        break;
    case WindowChange::Items:
        if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
            combo->clear();
            for (const std::string& item : s.items) combo->addItem(fromFramework(item));
            // Set after the items: clearing the box and filling it again moves Qt's current index.
            combo->setCurrentIndex(s.curSel);
        }
        break;
    case WindowChange::Invalidated: c.widget->update(); break;
    case WindowChange::Destroyed: c.widget->hide(); break;
    default: break;
    }
}

bool DialogView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Whole text to edit, shortened text to read.
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            if (event->type() == QEvent::FocusIn) {
                const QString full = edit->property("fullText").toString();
                // Has no effect on the framework, as setText does not emit textEdited.
                if (edit->text() != full) edit->setText(full);
            } else {
                // Queued, because the filter runs before the line edit handles the event itself.
                // The focus may have returned by then, hence the test inside; a view destroyed in
                // the meantime drops the call.
                QMetaObject::invokeMethod(
                    this,
                    [this, edit] {
                        if (!edit->hasFocus()) showEditText(edit, edit->property("fullText").toString());
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving for another window (a prompt) is no leaving of the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (Control& c : controls_) {
                if (c.widget != watched || !c.typed) continue;
                // Reset before the signal, so that a receiver that moves the focus again does not
                // cause a second fieldLeft for the same typing.
                c.typed = false;
                emit fieldLeft(c.id);
                break;
            }
        }
    }
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus the framework put there itself needs no echo.
        if (reason != Qt::OtherFocusReason) {
            for (Control& c : controls_) {
                if (c.widget != watched) continue;
                // Skipped when the framework already has its focus here, for instance when the
                // user comes back from another window.
                if (::GetFocus() != c.hWnd) {
                    // Marks the control so that the focus change the framework reports in return
                    // is not applied to the widget again.
                    acting_ = c.hWnd;
                    UserSetFocus(c.wnd);
                    acting_ = nullptr;
                }
                break;
            }
        }
    }
    // The event goes on to the widget in all cases; the filter watches and does not swallow it.
    return QWidget::eventFilter(watched, event);
}

Presenter& Presenter::instance()
{
    static Presenter presenter;
    return presenter;
}

void Presenter::add(DialogView* view)
{
    views_.push_back(view);
    // The observer is put in place with the first view and taken out with the last, and the one
    // found there before is put back. installed_ keeps a second view from saving this presenter as
    // its own predecessor.
    if (!installed_) {
        previous_ = AfxSetWindowObserver(this);
        installed_ = true;
    }
}

void Presenter::remove(DialogView* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    if (views_.empty() && installed_) {
        AfxSetWindowObserver(previous_);
        installed_ = false;
    }
}

void Presenter::OnWindowChange(HWND hWnd, WindowChange change)
{
    // A view may go while a change is handed on (a modal run ending).
    const std::vector<DialogView*> views = views_;
    for (DialogView* v : views)
        if (std::find(views_.begin(), views_.end(), v) != views_.end()) v->windowChanged(hWnd, change);
}

}  // namespace brisandel::gui
