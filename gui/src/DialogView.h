// A dialog of the framework drawn with Qt widgets. Each control of the
// dialog's template stands at its rectangle, converted from dialog units with
// the base units of the template's font; the widgets follow the framework's
// window state through its window observer, and what the user does goes back
// through the framework's user side, which raises the notifications the
// dialog's handlers expect. The dialog's own code does not change for it.
#pragma once

#include <AfxWin.h>
#include <UserInput.h>

#include <QFont>
#include <QRect>
#include <QWidget>

class QLineEdit;

#include <vector>

namespace brisandel::gui {

// Pixels per 4 dialog units across (the font's average character width) and
// per 8 down (its height), as the dialog manager measures a dialog's font.
struct BaseUnits {
    int x = 0;
    int y = 0;
};

BaseUnits baseUnitsOf(const QFont& font);
// A rectangle in dialog units in pixels, each edge rounded as the dialog
// manager's conversion rounds it.
QRect dialogUnitsToPixels(const RECT& rect, BaseUnits units);
// The font a template names (face and point size), with a sans-serif
// stand-in where the face is not installed.
QFont templateFont(const DialogTemplate& dialogTemplate);

class DialogView : public QWidget {
    Q_OBJECT
public:
    // The dialog must have its window; the view follows it until either goes.
    explicit DialogView(CDialog* dialog, QWidget* parent = nullptr);
    ~DialogView() override;
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;

    CDialog* dialog() const { return dialog_; }
    BaseUnits baseUnits() const { return units_; }
    // The widget of the control with this id (the first, for labels' -1);
    // null when there is none.
    QWidget* control(int id) const;
    // Every control's widget in template (tab) order.
    std::vector<QWidget*> controls() const;
    // Where the template puts a control, in pixels of this view.
    QRect templateRect(int id) const;
    // An edit's whole text as the framework holds it (the field may show it
    // shortened to fit); empty for other controls.
    QString fieldText(int id) const;
    // The ids of the edits, in template order.
    std::vector<int> editIds() const;
    // Gives each label that names one field to its right a mnemonic (Alt and
    // a letter of its text that `taken` does not hold), the field as its
    // buddy; returns the letters used.
    QString addMnemonics(QString taken);

    // From the observer: the state of one of this dialog's windows changed.
    void windowChanged(HWND hWnd, WindowChange change);

signals:
    // The user typed into an edit, chose an item, or pressed Return in an
    // edit (after the framework heard of it).
    void userTyped(int id);
    void userChose(int id, int index);
    void returnPressed(int id);
    // The user left an edit (Tab, a click elsewhere) after typing into it.
    void fieldLeft(int id);
    // An edit's text changed, by the user or by the dialog's code.
    void fieldChanged(int id);
    // The dialog's code ended a modal run (EndDialog).
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control {
        HWND hWnd = nullptr;
        CWnd* wnd = nullptr;
        int id = 0;
        WindowKind kind = WindowKind::Static;
        QWidget* widget = nullptr;
        QRect rect;
        bool typed = false;  // typed into since the edit got the focus
    };

    void build();
    void orderTabsAsShown();
    void keepFocusInside();
    // Puts the framework's text into an edit: whole while it has the focus,
    // else shortened to fit, its start shown; the whole text in the tooltip.
    void showEditText(QLineEdit* edit, const QString& text);
    void sync(Control& c, WindowChange change);
    Control* find(HWND hWnd);
    const Control* find(int id) const;

    CDialog* dialog_;
    HWND hWnd_;
    BaseUnits units_;
    std::vector<Control> controls_;
    // The control a user action is running in: the state the action changes
    // there is not pushed back onto the widget the user is working in.
    HWND acting_ = nullptr;
};

// Installs the one window observer and hands every change to the view that
// shows the window; removed with the last view.
class Presenter : public CWindowObserver {
public:
    static Presenter& instance();
    void add(DialogView* view);
    void remove(DialogView* view);
    void OnWindowChange(HWND hWnd, WindowChange change) override;

private:
    std::vector<DialogView*> views_;
    CWindowObserver* previous_ = nullptr;
    bool installed_ = false;
};

}  // namespace brisandel::gui
