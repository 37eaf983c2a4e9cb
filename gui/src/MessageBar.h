// The bar above the plot that shows what the last run had to say: one row
// per diagnostic, its weight in colour, and a button for its remedy.
#pragma once

#include "Diagnostics.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace brisandel::gui {

class MessageBar : public QWidget, public DiagnosticReceiver {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent = nullptr);
    void clearDiagnostics() override;
    void addDiagnostic(const Diagnostic& diagnostic) override;
    const std::vector<Diagnostic>& diagnostics() const { return shown_; }
    // Whether any diagnostic shown is of this weight, or has this remedy.
    bool has(Severity severity) const;
    bool offers(Remedy remedy) const;

signals:
    void remedyChosen(Remedy remedy);

private:
    QVBoxLayout* rows_;
    std::vector<Diagnostic> shown_;
};

}  // namespace brisandel::gui
