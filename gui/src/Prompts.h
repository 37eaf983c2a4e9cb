// The framework's prompts as real modal windows: message boxes (the number
// prompt among them) as QMessageBox, and modal dialogs (the reference-field
// editor) drawn from their window state in a modal QDialog.
#pragma once

#include <AfxWin.h>

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>

class QDialog;
class QVBoxLayout;
class QWidget;

namespace brisandel::gui {

class DialogView;

class QtPrompts : public CPromptHandler {
public:
    // `owner` is the window the prompts are modal to when no other window of
    // the application is active.
    explicit QtPrompts(QWidget* owner) : owner_(owner) {}

    int OnMessageBox(const char* text, UINT type, UINT idPrompt) override;
    void OnModalDialog(CDialog& dlg) override;

    // Names the field a number prompt is about ("Density: '12abc' is no
    // number"); empty when it cannot tell.
    std::function<QString()> describeNumberPrompt;
    // The location the reference-field editor showed when it last closed
    // (longitude, latitude, altitude); unset where a field did not read.
    const std::optional<std::array<double, 3>>& lastEditorLocation() const { return lastLocation_; }
    // Opens the reference-field editor again (the panel's IGRF button), for
    // a date changed in it.
    std::function<void()> reopenEditor;

private:
    QWidget* parentWindow() const;
    void addDateRow(QDialog& window, QVBoxLayout* layout, DialogView* view);
    QWidget* owner_;
    std::optional<std::array<double, 3>> lastLocation_;
    std::optional<std::array<std::string, 3>> reopenWith_;
};

}  // namespace brisandel::gui
