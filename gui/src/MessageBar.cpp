/*
 * Keeps a list of the diagnostics shown and, in step with it, one coloured row widget per entry in
 * a vertical layout. Adding a diagnostic appends to both and shows the bar; clearing empties both
 * and hides it. A click on a row's button goes out as remedyChosen with that row's remedy, while
 * has and offers search the list and not the widgets.
 */
#include "MessageBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brisandel::gui {

MessageBar::MessageBar(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("messageBar"));
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    hide();
}

void MessageBar::clearDiagnostics()
{
    shown_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // The layout item belongs to the caller after takeAt, but its widget does not go with it.
        // deleteLater keeps the row alive until the event loop runs, so a slot on remedyChosen may
        // clear the bar during the click.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    hide();
}

void MessageBar::addDiagnostic(const Diagnostic& d)
{
    // One row for a thing said twice (every line of a survey alike).
    for (const Diagnostic& s : shown_)
        if (s.text == d.text) return;
    shown_.push_back(d);
    auto* row = new QWidget(this);
    // Named after the push, so the first row is message_0.
    row->setObjectName(QStringLiteral("message_%1").arg(shown_.size() - 1));
    row->setAutoFillBackground(true);
    QPalette pal = row->palette();
    const QColor tint = d.severity == Severity::Refusal   ? QColor(240, 200, 200)
                        : d.severity == Severity::Warning ? QColor(250, 232, 180)
                                                          : QColor(210, 225, 245);
    pal.setColor(QPalette::Window, tint);
    pal.setColor(QPalette::WindowText, Qt::black);
    row->setPalette(pal);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    const char* weight = d.severity == Severity::Refusal ? "Not filtered: " : "";
    auto* text = new QLabel(QString::fromUtf8(weight) + QString::fromStdString(d.text), row);
    text->setWordWrap(true);
    // Plain text, so that a '<' in a message is shown and not taken as markup.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
    if (d.remedy != Remedy::None) {
        auto* button = new QPushButton(QString::fromUtf8(remedyLabel(d.remedy)), row);
        button->setObjectName(QStringLiteral("remedy"));
        // Copied because d is a reference that need not outlive this call.
        const Remedy remedy = d.remedy;
        connect(button, &QPushButton::clicked, this, [this, remedy] { emit remedyChosen(remedy); });
        layout->addWidget(button);
    }
    rows_->addWidget(row);
    show();
}

bool MessageBar::has(Severity severity) const
{
    return std::any_of(shown_.begin(), shown_.end(), [&](const Diagnostic& d) { return d.severity == severity; });
}

bool MessageBar::offers(Remedy remedy) const
{
    return std::any_of(shown_.begin(), shown_.end(), [&](const Diagnostic& d) { return d.remedy == remedy; });
}

}  // namespace brisandel::gui
