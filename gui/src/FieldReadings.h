// Beside each numeric field of the panel, the value the panel takes from
// its text, in the user's notation with its unit ("= 2 kg/m^3"); a field
// whose text the panel reads otherwise than it looks (a thousands separator
// outside groups of three digits) is marked, in the field and here.
#pragma once

#include <QWidget>

#include <map>
#include <string>

class QLabel;

namespace brisandel::gui {

class DialogView;

class FieldReadings : public QWidget {
    Q_OBJECT
public:
    explicit FieldReadings(DialogView* view, QWidget* parent = nullptr);
    // The reading shown for a field ("= 2 kg/m^3"), and whether it is marked.
    QString reading(int id) const;
    bool marked(int id) const;
    // The text the user last typed into a field ("" when none).
    std::string typedText(int id) const;
    void refresh(int id);
    void refreshAll();

private:
    void showRow(QLabel* row);

    DialogView* view_;
    // One label per row of fields; each field's reading and mark.
    std::map<int, QLabel*> labels_;
    std::map<int, QString> readings_;
    std::map<int, bool> marks_;
    // What the user typed last: the panel shows its own reading after a run,
    // and the mark stays while that is the reading of the typed text.
    std::map<int, std::string> typed_;
};

}  // namespace brisandel::gui
