/*
 * Shows what each edit of the panel reads as, in labels standing level with the panel's rows. The
 * view's signals drive it: userTyped keeps the raw text, and fieldChanged works out the number,
 * the mark and the label again. The maps are keyed by control id, and several ids may point to one
 * label, so a change to one field rewrites its whole row.
 */
#include "FieldReadings.h"

#include "DialogView.h"
#include "NumberText.h"
#include "plugin_host/PluginHost.h"

#include <QuorvelControls.h>

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace brisandel::gui {

namespace {

// Any id without a case is taken for an angle in degrees, so an edit with another unit needs a
// case here.
const char* unitOf(int id)
{
    switch (id) {
    case IDC_DENSITY: return "kg/m\u00b3";
    case IDC_SUSCEPTIBILITY: return "CGS";
    case IDC_FIELD_INTENSITY: return "nT";
    default: return "\u00b0";
    }
}

}  // namespace

FieldReadings::FieldReadings(DialogView* view, QWidget* parent) : QWidget(parent), view_(view)
{
    setObjectName(QStringLiteral("fieldReadings"));
    setFont(view->font());
    const QFontMetrics fm(font());
    // A row's fields share its label (Declination and Inclination).
    std::map<int, QLabel*> rows;
    int width = 0;
    for (int id : view->editIds()) {
        const QRect r = view->templateRect(id);
        // Fields share a label only when their top pixels are equal. A new row's entry starts as
        // null and is filled through this reference.
        QLabel*& label = rows[r.top()];
        if (label == nullptr) {
            label = new QLabel(this);
            label->setObjectName(QStringLiteral("reading_%1").arg(id));
            label->setTextFormat(Qt::PlainText);
            label->setGeometry(0, r.top(), 0, r.height());
        }
        labels_[id] = label;
        // Each id is followed by a space, so counting spaces counts fields: "7 8 " holds two.
        label->setProperty("ids", label->property("ids").toString() + QStringLiteral("%1 ").arg(id));
        const int count = static_cast<int>(label->property("ids").toString().count(QLatin1Char(' ')));
        width = std::max({width, count * fm.horizontalAdvance(QStringLiteral("= -00.00000 \u00b0   ")),
                          fm.horizontalAdvance(QStringLiteral("= -0000.000 kg/m\u00b3"))});
    }
    for (auto& [top, label] : rows) label->resize(width, label->height());
    setFixedSize(width, view->height());
    // Taken from the framework's text, since the edit may show a shortened one.
    connect(view, &DialogView::userTyped, this, [this](int id) { typed_[id] = view_->fieldText(id).toStdString(); });
    connect(view, &DialogView::fieldChanged, this, &FieldReadings::refresh);
    refreshAll();
}

void FieldReadings::refreshAll()
{
    for (const auto& entry : labels_) refresh(entry.first);
}

void FieldReadings::refresh(int id)
{
    const auto it = labels_.find(id);
    if (it == labels_.end()) return;
    const std::string text = view_->fieldText(id).toStdString();
    const std::optional<double> v = panelReading(text);
    bool misread = false;
    if (const auto t = typed_.find(id); t != typed_.end()) {
        // The typed text counts only while it still reads as the field's value. With a comma as
        // separator, "2,67" reads as 267; the panel may then show 267, and the mark stays. Two
        // texts without a number compare equal too, but are never marked.
        if (panelReading(t->second) == v)
            misread = v && misplacedGrouping(t->second);
        else
            typed_.erase(t);  // the dialog's code put another value there
    }
    // The value as it reads back where that is short, else seven
    // significant digits; all of them are in the tooltip.
    std::string shown = v ? userNotation(*v) : std::string();
    // Nine characters is the length of the number in the degree pattern that sets the label's
    // width.
    if (shown.size() > 9 && v) shown = userNotationDigits(*v, 7);
    readings_[id] = v ? QStringLiteral("= %1 %2").arg(QString::fromStdString(shown), QString::fromUtf8(unitOf(id)))
                      : QStringLiteral("no number");
    marks_[id] = misread;
    if (auto* edit = qobject_cast<QLineEdit*>(view_->control(id))) {
        edit->setProperty("misread", misread);
        edit->setStyleSheet(misread ? QStringLiteral("QLineEdit { background: #ffd6d6 }") : QString());
    }
    showRow(it->second);
}

// Rebuilds the label from all its ids. During the first refreshAll a neighbour may still have an
// empty reading; its own refresh fills it in. One marked field colours the whole row.
void FieldReadings::showRow(QLabel* row)
{
    QStringList parts, full;
    bool marked = false;
    for (const QString& part : row->property("ids").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int id = part.toInt();
        parts << readings_[id];
        marked |= marks_[id];
        if (const std::optional<double> v = panelReading(view_->fieldText(id).toStdString()))
            full << QString::fromStdString(userNotation(*v));
    }
    row->setText(parts.join(QStringLiteral("   ")));
    row->setToolTip(marked ? QStringLiteral("The panel leaves out every thousands separator: it reads the text as %1")
                                 .arg(full.join(QStringLiteral(", ")))
                           : full.join(QStringLiteral(", ")));
    row->setStyleSheet(marked ? QStringLiteral("color: #b00000; font-weight: bold") : QString());
}

QString FieldReadings::reading(int id) const
{
    const auto it = readings_.find(id);
    return it == readings_.end() ? QString() : it->second;
}

std::string FieldReadings::typedText(int id) const
{
    const auto it = typed_.find(id);
    return it == typed_.end() ? std::string() : it->second;
}

bool FieldReadings::marked(int id) const
{
    const auto it = marks_.find(id);
    return it != marks_.end() && it->second;
}

}  // namespace brisandel::gui
