// The framework's prompts as real modal windows: message boxes (the number
// prompt among them) as QMessageBox, and modal dialogs (the reference-field
// editor) drawn from their window state in a modal QDialog.
#pragma once

#include <AfxWin.h>

class QWidget;

namespace brisandel::gui {

class QtPrompts : public CPromptHandler {
public:
    // `owner` is the window the prompts are modal to when no other window of
    // the application is active.
    explicit QtPrompts(QWidget* owner) : owner_(owner) {}

    int OnMessageBox(const char* text, UINT type, UINT idPrompt) override;
    void OnModalDialog(CDialog& dlg) override;

private:
    QWidget* parentWindow() const;
    QWidget* owner_;
};

}  // namespace brisandel::gui
