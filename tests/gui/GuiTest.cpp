// The desktop host as a user drives it: the panel drawn where its template
// puts each control, typing and choosing through the widgets into the
// framework's state, the reference-field editor and the number prompt as
// modal windows, and the result after the change callback equal to the
// command-line host's for the same settings.
//
// Runs on the offscreen platform; with BRISANDEL_GUI_SCREENSHOT set (the
// Xvfb run) it also saves a screenshot of the real window there.
#include "DialogView.h"
#include "core/Errors.h"
#include "io/LineFormat.h"
#include "run/Diagnostics.h"
#include "FieldReadings.h"
#include "MainWindow.h"
#include "MessageBar.h"
#include "NumberText.h"
#include "PlotView.h"
#include "plugin_host/PluginHost.h"

#include <QuorvelControls.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <IGRFVector.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

using namespace brisandel;
using namespace brisandel::gui;

namespace {

constexpr const char* kDate = "2024-06-01";

// The object names the host gives its modal windows.
const QString kMessageBox = QStringLiteral("frameworkMessageBox");
const QString kEditor = QStringLiteral("frameworkDialog_7000");

// Answers the next modal window of that name the application opens.
void answerNextModal(const QString& name, std::function<void(QWidget*)> answer)
{
    QTimer::singleShot(0, [name, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->objectName() != name) {
            answerNextModal(name, answer);  // not open yet
            return;
        }
        answer(modal);
    });
}

// Types as a user does: everything selected, then the keys.
void typeInto(QWidget* widget, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(widget);
    QVERIFY(edit != nullptr);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

std::string frameworkText(CDialog* dialog, int id) { return GetWindowSnapshot(dialog->GetDlgItem(id)).text; }

// A number written in C notation, in the user's (the Xvfb run is German).
QString local(const char* c)
{
    QString s = QString::fromLatin1(c);
    s.replace(QLatin1Char('.'), QChar::fromLatin1(userDecimalSeparator()));
    return s;
}

// A survey file written into the test's folder.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(text);
    return path;
}

// Focus events reach a window only while it is active; a modal window that
// closed may leave none active on the offscreen platform.
void activate(QWidget* window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

QString diagnosticsText(const MessageBar* bar)
{
    QString all;
    for (const gui::Diagnostic& d : bar->diagnostics()) all += QString::fromStdString(d.text) + QLatin1Char('\n');
    return all;
}

}  // namespace

class GuiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelFollowsTheTemplate();
    void userScenarioMatchesTheCommandLine();
    void numberPromptIsAModalMessageBox();
    void badFieldThenIgrfCancelled();
    void chainAndSaving();
    void surveyLinesAndMeasuredColumn();
    void failedProfileWriteIsShown();
    void typedValueAppliesBeforeSave();
    void longNumberShowsItsStart();
    void thousandsSeparatorReadingIsShown();
    void thousandsSeparatorReadingIsShown_data();
    void summaryReadsTheProfileInCNotation();
    void refusesWhatTheCommandLineRefuses();
    void remediesOfTheInput();
    void runNotesReachTheMessageBar();
    void diagnosticsKeyOnKindsNotWords();
    void openDialogOffersEveryFormat();
    void editorKeepsTheFocusAfterARefusedOk();
    void editorDate();
    void shortWindowScrolls();
    void measuredChannelOnItsOwnAxis();
    void plotFileSuffix_data();
    void plotFileSuffix();
    void zoomPanAndReset();
    void cursorReadoutAndLineKeys();
    void exportedFigureAndPalette();
    void settingsRemembered();

private:
    // One window for every test: the module makes its one panel once per
    // process, as a host loads it once.
    std::unique_ptr<MainWindow> window_;
    std::string profile_;
    QTemporaryDir dir_;
};

void GuiTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    qputenv("VELMORA_DATE", kDate);
    // A window that cannot load its module leaves the framework's prompts
    // working (no handler of a host that is gone).
    WindowOptions missing;
    missing.plugin = dir_.filePath(QStringLiteral("no-such-plugin.so")).toStdString();
    missing.profile = dir_.filePath(QStringLiteral("unused.ini")).toStdString();
    QVERIFY_THROWS_EXCEPTION(InputError, MainWindow{missing});
    QCOMPARE(AfxSetPromptHandler(nullptr), static_cast<CPromptHandler*>(nullptr));

    WindowOptions o;
    o.plugin = BRISANDEL_PLUGIN;
    // A fresh account: the profile's folder does not exist yet. The Xvfb
    // run in German takes the user's own profile path under a configuration
    // folder that it removed first.
    o.profile = profile_ = qEnvironmentVariableIsSet("BRISANDEL_GUI_FRESH_ACCOUNT")
                               ? defaultProfilePath()
                               : dir_.filePath(QStringLiteral("config/brisandel/profile.ini")).toStdString();
    QVERIFY(!QFileInfo::exists(QFileInfo(QString::fromStdString(profile_)).absolutePath()));
    o.threads = 2;
    o.input = BRISANDEL_SAMPLE;
    window_ = std::make_unique<MainWindow>(o);
    window_->resize(1200, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Under Xvfb no window manager activates it.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(window_->runCount(), 1);
    // Nothing stored, nothing typed: the field is the reference field at the
    // panel's start location, and the message bar says so with its remedy.
    QVERIFY(window_->messageBar()->offers(Remedy::OpenIgrf));
    QVERIFY2(diagnosticsText(window_->messageBar()).contains(QLatin1String("start values")),
             qPrintable(diagnosticsText(window_->messageBar())));
}

void GuiTest::cleanupTestCase() { window_.reset(); }

void GuiTest::panelFollowsTheTemplate()
{
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    const DialogTemplate* t = AfxFindDialogTemplate(IDD_QUORVEL);
    QVERIFY(t != nullptr);

    // Base units from the dialog's font: the average letter width and the
    // line height.
    const QFontMetrics fm(view->font());
    const BaseUnits u = view->baseUnits();
    QCOMPARE(u.y, fm.height());
    QVERIFY(std::abs(u.x * 52 - fm.horizontalAdvance(
                                    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))) <= 26);
    QCOMPARE(view->size(), dialogUnitsToPixels(RECT{0, 0, t->cx, t->cy}, u).size());

    // Every control where the template puts it, with its text and kind.
    const std::vector<QWidget*> widgets = view->controls();
    QCOMPARE(widgets.size(), t->controls.size());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const DialogControlTemplate& c = t->controls[i];
        const QRect want = dialogUnitsToPixels(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, u);
        QWidget* got = widgets[i];
        QCOMPARE(got->pos(), want.topLeft());
        QCOMPARE(got->width(), want.width());
        switch (c.kind) {
        case ControlKind::ComboBox:
            // The template's height includes the dropped list.
            QVERIFY(got->height() < want.height());
            QCOMPARE(qobject_cast<QComboBox*>(got)->count(), 2);
            QCOMPARE(qobject_cast<QComboBox*>(got)->itemText(0), QStringLiteral("Induced"));
            QCOMPARE(qobject_cast<QComboBox*>(got)->itemText(1), QStringLiteral("Arbitrary direction"));
            QCOMPARE(qobject_cast<QComboBox*>(got)->currentIndex(), 0);
            break;
        case ControlKind::Static:
            QCOMPARE(got->height(), want.height());
            // The template's text, with a mnemonic where one was free.
            QCOMPARE(qobject_cast<QLabel*>(got)->text().remove(QLatin1Char('&')), QString::fromLatin1(c.text));
            break;
        case ControlKind::Button:
            QCOMPARE(got->height(), want.height());
            QCOMPARE(qobject_cast<QPushButton*>(got)->text(), QStringLiteral("IGRF"));
            break;
        case ControlKind::Edit:
            QCOMPARE(got->height(), want.height());
            QVERIFY(qobject_cast<QLineEdit*>(got) != nullptr);
            QCOMPARE(got->isEnabled(), (c.style & WS_DISABLED) == 0);
            break;
        }
    }
    QCOMPARE(qobject_cast<QLineEdit*>(view->control(IDC_DENSITY))->text(), QStringLiteral("2700"));
    QCOMPARE(view->control(IDC_DENSITY)->accessibleName(), QStringLiteral("Density:"));
    QCOMPARE(view->control(IDC_FIELD_INCLINATION)->accessibleName(), QStringLiteral("Geomagnetic field: Inclination"));

    // The drawing: nothing outside the controls' rectangles, and each
    // control draws inside its own.
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    std::vector<QRect> rects;
    for (QWidget* wdg : widgets) rects.push_back(wdg->geometry());
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background) continue;
            bool inside = false;
            for (const QRect& r : rects) inside |= r.contains(x, y);
            outside += inside ? 0 : 1;
        }
    QCOMPARE(outside, 0);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const QRect& r = rects[i];
        bool drawn = false;
        for (int y = r.top(); y <= r.bottom() && !drawn; ++y)
            for (int x = r.left(); x <= r.right() && !drawn; ++x) drawn = image.pixel(x, y) != background;
        QVERIFY2(drawn, qPrintable(QStringLiteral("control %1 draws nothing in its rectangle").arg(i)));
    }
    // An edit's frame sits on its rectangle's edge: its left column is
    // drawn, the column before it is background.
    const QRect density = view->control(IDC_DENSITY)->geometry();
    QVERIFY(image.pixel(density.left(), density.center().y()) != background);
    QCOMPARE(image.pixel(density.left() - 1, density.center().y()), background);
    image.save(QStringLiteral(BRISANDEL_BUILD_DIR "/gui-panel.png"));

    // ShowProperties hides and shows the panel; the view follows.
    auto* showPanel = w.findChild<QAction*>(QStringLiteral("showPanelAction"));
    QVERIFY(showPanel != nullptr);
    const unsigned painted = GetWindowSnapshot(view->dialog()).invalidations;
    showPanel->setChecked(false);
    QVERIFY(!view->isVisible());
    QVERIFY(!GetWindowSnapshot(view->dialog()).visible);
    showPanel->setChecked(true);
    QVERIFY(view->isVisible());
    QCOMPARE(GetWindowSnapshot(view->dialog()).invalidations, painted + 1);

    // Tab order is the screen's, row by row (the template lists Density
    // before Field intensity), passing over the disabled magnetization
    // fields; the framework's focus follows the widgets'. The last field
    // hands the focus on to the window's next control.
    view->control(IDC_MAG_TYPE)->setFocus(Qt::TabFocusReason);
    const int order[] = {IDC_FIELD_DECLINATION, IDC_FIELD_INCLINATION, IDC_IGRF,
                         IDC_FIELD_INTENSITY,   IDC_DENSITY,           IDC_SUSCEPTIBILITY};
    for (int id : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view->control(id));
        QCOMPARE(CWnd::GetFocus(), view->dialog()->GetDlgItem(id));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(!view->isAncestorOf(QApplication::focusWidget()));
    view->control(IDC_FIELD_DECLINATION)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), view->control(IDC_MAG_TYPE));
    QCOMPARE(CWnd::GetFocus(), view->dialog()->GetDlgItem(IDC_MAG_TYPE));

    // Below the panel, screen order again: the column, then its line.
    w.columnChooser()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.lineChooser());

    // Each label naming one field carries a mnemonic to it, none taken twice
    // nor taken from the window's own.
    QString letters;
    int withMnemonic = 0;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        const qsizetype amp = label->text().indexOf(QLatin1Char('&'));
        if (amp < 0) continue;
        ++withMnemonic;
        const QChar letter = label->text().at(amp + 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(label->text()));
        QVERIFY(!QStringLiteral("fvglmarwsx").contains(letter));
        letters += letter;
        QVERIFY(label->buddy() != nullptr);
    }
    QVERIFY(withMnemonic >= 4);
    bool densityLabel = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->buddy() != view->control(IDC_DENSITY)) continue;
        densityLabel = true;
        const QChar letter = label->text().at(label->text().indexOf(QLatin1Char('&')) + 1);
        view->control(IDC_MAG_TYPE)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(&w, letter.toLatin1(), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), view->control(IDC_DENSITY));
    }
    QVERIFY(densityLabel);
}

void GuiTest::userScenarioMatchesTheCommandLine()
{
    MainWindow& w = *window_;
    const int runs = w.runCount();
    DialogView* view = w.panelView();
    CDialog* panel = view->dialog();

    typeInto(view->control(IDC_DENSITY), QStringLiteral("250"));
    typeInto(view->control(IDC_SUSCEPTIBILITY), local("0.004"));
    QCOMPARE(frameworkText(panel, IDC_DENSITY), std::string("250"));
    QCOMPARE(frameworkText(panel, IDC_SUSCEPTIBILITY), local("0.004").toStdString());
    // Leaving the density field applied it.
    QTRY_VERIFY(w.runCount() > runs);

    // "Arbitrary direction" opens the magnetization fields, in the
    // framework's state and on the screen.
    QVERIFY(!view->control(IDC_MAG_DECLINATION)->isEnabled());
    auto* combo = qobject_cast<QComboBox*>(view->control(IDC_MAG_TYPE));
    combo->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(GetWindowSnapshot(panel->GetDlgItem(IDC_MAG_TYPE)).curSel, 1);
    for (int id : {IDC_MAG_DECLINATION, IDC_MAG_INCLINATION}) {
        QVERIFY(view->control(id)->isEnabled());
        QVERIFY(GetWindowSnapshot(panel->GetDlgItem(id)).enabled);
    }
    int before = w.runCount();
    typeInto(view->control(IDC_MAG_DECLINATION), QStringLiteral("10"));
    typeInto(view->control(IDC_MAG_INCLINATION), QStringLiteral("45"));
    QTRY_VERIFY(w.runCount() > before);  // the choice, and leaving a field, filter again

    // "IGRF": the editor as a modal window, filled and accepted.
    QString editorTitle;
    answerNextModal(kEditor, [&](QWidget* modal) {
        editorTitle = modal->windowTitle();
        auto* editor = modal->findChild<DialogView*>();
        QVERIFY(editor != nullptr);
        typeInto(editor->control(IDC_VELMORA_LONGITUDE), local("151.25"));
        typeInto(editor->control(IDC_VELMORA_LATITUDE), local("-33.9"));
        typeInto(editor->control(IDC_VELMORA_ALTITUDE), QStringLiteral("50"));
        // The editor computes the field as the location is typed.
        QVERIFY(!qobject_cast<QLineEdit*>(editor->control(IDC_VELMORA_INTENSITY))->text().isEmpty());
        QTest::mouseClick(editor->control(IDOK), Qt::LeftButton);
    });
    before = w.runCount();
    QTest::mouseClick(view->control(IDC_IGRF), Qt::LeftButton);
    QCOMPARE(editorTitle, QStringLiteral("Reference field (IGRF)"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(w.paramsChangedCount(), 1);

    // The panel took the field, the profile the location.
    CIGRFVector v;
    v.SetLongitude(151.25);
    v.SetLatitude(-33.9);
    v.SetAltitude(50);
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    QVERIFY(v.Compute(nullptr));
    const double shown = *panelReading(frameworkText(panel, IDC_FIELD_INTENSITY));
    QVERIFY(std::abs(shown - v.GetIntensity()) < 1e-6);
    QCOMPARE(view->fieldText(IDC_FIELD_INTENSITY).toStdString(), frameworkText(panel, IDC_FIELD_INTENSITY));
    QSettings profile(QString::fromStdString(profile_), QSettings::IniFormat);
    QCOMPARE(profile.value(QStringLiteral("IGRF/Longitude")).toString(), QStringLiteral("151.250000"));
    QCOMPARE(profile.value(QStringLiteral("IGRF/Latitude")).toString(), QStringLiteral("-33.900000"));
    QCOMPARE(profile.value(QStringLiteral("IGRF/Altitude")).toString(), QStringLiteral("50.000000"));

    // The callback filtered again; the result is the command-line host's.
    QTRY_VERIFY(w.runCount() > before);
    QVERIFY2(!diagnosticsText(w.messageBar()).contains(QLatin1String("could not be stored")),
             qPrintable(diagnosticsText(w.messageBar())));
    const QString gui = dir_.filePath(QStringLiteral("gui.csv")), cli = dir_.filePath(QStringLiteral("cli.csv"));
    QString error;
    QVERIFY2(w.saveResult(gui, &error), qPrintable(error));
    QProcess run;
    run.start(QStringLiteral(BRISANDEL_EXE), {QStringLiteral("-q"),
                                              QStringLiteral("--profile"),
                                              dir_.filePath(QStringLiteral("cli.ini")),
                                              QStringLiteral("filter"),
                                              QStringLiteral(BRISANDEL_SAMPLE),
                                              QStringLiteral("-o"),
                                              cli,
                                              QStringLiteral("--density"),
                                              QStringLiteral("250"),
                                              QStringLiteral("--susceptibility"),
                                              QStringLiteral("0.004"),
                                              QStringLiteral("--mag-type"),
                                              QStringLiteral("arbitrary"),
                                              QStringLiteral("--mag-declination"),
                                              QStringLiteral("10"),
                                              QStringLiteral("--mag-inclination"),
                                              QStringLiteral("45"),
                                              QStringLiteral("--igrf"),
                                              QStringLiteral("151.25,-33.9,50"),
                                              QStringLiteral("--date"),
                                              QString::fromLatin1(kDate)});
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
    QFile a(gui), b(cli);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray ours = a.readAll();
    QVERIFY(ours.startsWith("line,x,y,gravity_mgal,pseudomag_nt\n"));
    QVERIFY(ours == b.readAll());

    // The summary names the settings and where they came from.
    const QString summary = w.summary();
    for (const QString& part :
         {QStringLiteral("magnetization Arbitrary direction (chosen)"), QStringLiteral("density 250 kg/m^3 (typed)"),
          QStringLiteral("susceptibility %1 CGS (typed)").arg(local("0.004")), QStringLiteral("(reference field)"),
          // Read from the profile in C notation, whatever the locale.
          QStringLiteral("IGRF-14 at 151.25, -33.9, 50 m"), QStringLiteral("from the IGRF editor"),
          QStringLiteral("largest gain"), QStringLiteral("1 line, 401 samples")})
        QVERIFY2(summary.contains(part), qPrintable(summary));
    // Beside each field the value the panel took, in the user's notation.
    QCOMPARE(w.readings()->reading(IDC_SUSCEPTIBILITY), QStringLiteral("= %1 CGS").arg(local("0.004")));
    QVERIFY(!w.readings()->marked(IDC_SUSCEPTIBILITY));

    // The plot shows the line in km against its units.
    const PlotData& plot = w.plotView()->data();
    QCOMPARE(plot.distanceKm.size(), std::size_t(401));
    QVERIFY(plot.distanceKm.back() > 9.0 && plot.distanceKm.back() < 11.0);
    QCOMPARE(plot.top.yLabel, QStringLiteral("gravity_mgal (mGal)"));
    QCOMPARE(plot.bottom.yLabel, QStringLiteral("pseudo-magnetic anomaly (nT)"));

    if (const QByteArray shot = qgetenv("BRISANDEL_GUI_SCREENSHOT"); !shot.isEmpty()) {
        w.resize(1200, 640);
        QTest::qWait(200);
        const QPixmap pixmap = w.screen()->grabWindow(w.winId());
        QVERIFY(!pixmap.isNull());
        QVERIFY(pixmap.save(QString::fromLocal8Bit(shot)));
        // A real X window, found by its title.
        if (QApplication::platformName() == QLatin1String("xcb") &&
            !QStandardPaths::findExecutable("xdotool").isEmpty()) {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                      QStringLiteral("Brisandel - sample_line.csv")});
            QVERIFY(xdotool.waitForFinished(5000));
            QVERIFY(!xdotool.readAllStandardOutput().trimmed().isEmpty());
        }
    }
}

void GuiTest::numberPromptIsAModalMessageBox()
{
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    typeInto(view->control(IDC_DENSITY), QStringLiteral("250"));
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Return);
    QTest::qWait(20);
    const int runs = w.runCount();

    typeInto(view->control(IDC_DENSITY), QStringLiteral("12abc"));
    QString text, informative;
    answerNextModal(kMessageBox, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        text = box->text();
        informative = box->informativeText();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Return);
    QTRY_COMPARE(w.runCount(), runs + 1);
    QCOMPARE(text, QStringLiteral("Please enter a number."));
    // The prompt names the field it is about.
    QCOMPARE(informative, QStringLiteral("Density: '12abc' does not read as a number."));
    // The run carried on with the last good value, which the field shows
    // again; the framework put the focus on the field.
    QCOMPARE(qobject_cast<QLineEdit*>(view->control(IDC_DENSITY))->text(), QStringLiteral("250"));
    QCOMPARE(CWnd::GetFocus(), view->dialog()->GetDlgItem(IDC_DENSITY));
    QVERIFY(w.summary().contains(QLatin1String("density 250 kg/m^3")));
}

void GuiTest::badFieldThenIgrfCancelled()
{
    // Text that is no number in the field declination, then "IGRF": the
    // prompt comes first, then the editor from the stored location; closing
    // the editor (Escape) takes nothing over, and the faulty text stays.
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    auto* field = qobject_cast<QLineEdit*>(view->control(IDC_FIELD_DECLINATION));
    const QString good = view->fieldText(IDC_FIELD_DECLINATION);
    const int changes = w.paramsChangedCount();
    typeInto(field, QStringLiteral("abc"));
    QTest::qWait(20);
    const int runs = w.runCount();
    QString prompt, longitude;
    answerNextModal(kMessageBox, [&](QWidget* modal) {
        prompt = qobject_cast<QMessageBox*>(modal)->text();
        answerNextModal(kEditor, [&](QWidget* editor) {
            longitude =
                qobject_cast<QLineEdit*>(editor->findChild<DialogView*>()->control(IDC_VELMORA_LONGITUDE))->text();
            QTest::keyClick(editor, Qt::Key_Escape);
        });
        QTest::keyClick(modal, Qt::Key_Return);
    });
    QTest::mouseClick(view->control(IDC_IGRF), Qt::LeftButton);
    QCOMPARE(prompt, QStringLiteral("Please enter a number."));
    QCOMPARE(longitude, QStringLiteral("151.25"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QTest::qWait(20);
    QCOMPARE(w.paramsChangedCount(), changes);
    QCOMPARE(w.runCount(), runs);
    QCOMPARE(field->text(), QStringLiteral("abc"));
    QCOMPARE(frameworkText(view->dialog(), IDC_FIELD_DECLINATION), std::string("abc"));
    QVERIFY(!w.panelApplied());
    QCOMPARE(w.readings()->reading(IDC_FIELD_DECLINATION), QStringLiteral("no number"));
    typeInto(field, good);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(w.panelApplied());
}

void GuiTest::chainAndSaving()
{
    MainWindow& w = *window_;
    const std::vector<double> plain = w.lastRun().values;
    // A low-pass whose cut-off wavelength lies far below the sample interval
    // keeps the result; one at four samples smooths it.
    w.setChain({ChainStep{"lowpass", 1.0, 4}});
    const std::vector<double> kept = w.lastRun().values;
    w.setChain({ChainStep{"lowpass", 4 * 25.0, 8}});
    const std::vector<double> smooth = w.lastRun().values;
    QCOMPARE(kept.size(), plain.size());
    double peak = 0, change = 0, roughPlain = 0, roughSmooth = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        peak = std::max(peak, std::abs(plain[i]));
        change = std::max(change, std::abs(kept[i] - plain[i]));
        if (i > 0) {
            roughPlain += std::abs(plain[i] - plain[i - 1]);
            roughSmooth += std::abs(smooth[i] - smooth[i - 1]);
        }
    }
    QVERIFY(change < 1e-9 * peak);
    QVERIFY(roughSmooth < roughPlain);
    QString error;
    const QString csv = dir_.filePath(QStringLiteral("chain.csv"));
    QVERIFY2(w.saveResult(csv, &error), qPrintable(error));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readLine().startsWith("line,x,y,gravity_mgal,pseudomag_nt_lowpass"));

    const QString png = dir_.filePath(QStringLiteral("plot.png")), svg = dir_.filePath(QStringLiteral("plot.svg"));
    QVERIFY2(w.savePlot(png, &error), qPrintable(error));
    QVERIFY2(w.savePlot(svg, &error), qPrintable(error));
    QCOMPARE(QImage(png).size(), QSize(1920, 1280));
    QFile s(svg);
    QVERIFY(s.open(QIODevice::ReadOnly));
    QVERIFY(s.readAll().contains("<svg"));
    QVERIFY(!w.savePlot(dir_.filePath(QStringLiteral("plot.gif")), &error));
    QVERIFY(error.contains(QLatin1String(".png or .svg")));
    w.setChain({});
}

void GuiTest::surveyLinesAndMeasuredColumn()
{
    // Two lines of different lengths, 25 m apart along x, with a measured
    // magnetic column.
    const QString path = dir_.filePath(QStringLiteral("survey.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("line,x,y,gravity_mgal,mag_nt\n");
    const std::pair<const char*, int> lines[] = {{"A", 64}, {"B", 80}};
    for (const auto& [name, count] : lines)
        for (int i = 0; i < count; ++i)
            f.write(QStringLiteral("%1,%2,0,%3,%4\n")
                        .arg(QLatin1String(name))
                        .arg(25.0 * i)
                        .arg(1.0 / (1.0 + (i - count / 2) * (i - count / 2) / 25.0))
                        .arg(name[0] == 'A' ? i : -i)
                        .toUtf8());
    f.close();

    MainWindow& w = *window_;
    QVERIFY(w.openFile(path));
    QCOMPARE(w.lineChooser()->count(), 2);
    QCOMPARE(w.lineChooser()->itemText(1), QStringLiteral("B"));
    QCOMPARE(w.measuredChooser()->currentText(), QStringLiteral("mag_nt"));
    const PlotData* plot = &w.plotView()->data();
    QCOMPARE(plot->distanceKm.size(), std::size_t(64));
    QCOMPARE(plot->bottom.series.size(), std::size_t(2));
    QCOMPARE(plot->bottom.series[1].legend, QStringLiteral("mag_nt (measured)"));
    QCOMPARE(plot->bottom.series[1].values[5], 5.0);

    w.lineChooser()->setCurrentIndex(1);
    plot = &w.plotView()->data();
    QCOMPARE(plot->distanceKm.size(), std::size_t(80));
    QCOMPARE(plot->distanceKm[4], 0.1);
    QCOMPARE(plot->bottom.series[1].values[5], -5.0);
    QCOMPARE(plot->title, QStringLiteral("Brisandel pseudo-magnetic filter: line B"));
    // Line B's result is the run's for B's rows.
    QCOMPARE(plot->bottom.series[0].values[7], w.lastRun().values[64 + 7]);

    w.measuredChooser()->setCurrentIndex(0);
    QCOMPARE(w.plotView()->data().bottom.series.size(), std::size_t(1));
    QVERIFY(w.summary().contains(QLatin1String("2 lines, 144 samples")));

    // Another column to filter: read again, the measured one no longer
    // offered beside itself.
    QCOMPARE(w.columnChooser()->currentText(), QStringLiteral("gravity_mgal"));
    QCOMPARE(w.columnChooser()->count(), 2);
    QVERIFY(w.openFile(path, QStringLiteral("mag_nt")));
    QCOMPARE(w.columnChooser()->currentText(), QStringLiteral("mag_nt"));
    QCOMPARE(w.plotView()->data().top.yLabel, QStringLiteral("mag_nt (mGal)"));
    // Still on line B.
    QCOMPARE(w.lineChooser()->currentText(), QStringLiteral("B"));
    QCOMPARE(w.plotView()->data().top.series[0].values[5], -5.0);
    QCOMPARE(w.measuredChooser()->count(), 2);  // (none) and gravity_mgal
    QCOMPARE(w.measuredChooser()->currentIndex(), 0);
}

void GuiTest::failedProfileWriteIsShown()
{
    // A profile that cannot be written (the write stopped before its
    // rename): the location entered is not kept, and the window says so.
    MainWindow& w = *window_;
    AfxSetProfileWriteHook([](const char*, const char*) { return false; });
    answerNextModal(kEditor, [&](QWidget* modal) {
        auto* editor = modal->findChild<DialogView*>();
        typeInto(editor->control(IDC_VELMORA_LONGITUDE), local("150.5"));
        QTest::mouseClick(editor->control(IDOK), Qt::LeftButton);
    });
    QTest::mouseClick(w.panelView()->control(IDC_IGRF), Qt::LeftButton);
    AfxSetProfileWriteHook(nullptr);
    QTRY_VERIFY(diagnosticsText(w.messageBar()).contains(QLatin1String("could not be stored in the profile")));
    // Written again at the location the profile holds: the message goes.
    answerNextModal(kEditor, [&](QWidget* modal) {
        auto* editor = modal->findChild<DialogView*>();
        typeInto(editor->control(IDC_VELMORA_LONGITUDE), local("151.25"));
        QTest::mouseClick(editor->control(IDOK), Qt::LeftButton);
    });
    QTest::mouseClick(w.panelView()->control(IDC_IGRF), Qt::LeftButton);
    QTRY_VERIFY(!diagnosticsText(w.messageBar()).contains(QLatin1String("could not be stored")));
}

void GuiTest::typedValueAppliesBeforeSave()
{
    activate(window_.get());
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
    const std::vector<double> before = w.lastRun().values;
    // Typed, then Tab: applied as the field is left.
    const int runs = w.runCount();
    typeInto(view->control(IDC_SUSCEPTIBILITY), local("0.005"));
    QVERIFY(!w.panelApplied());
    // The panel's frame says so until the value applies.
    auto* frame = qobject_cast<QGroupBox*>(view->parentWidget());
    QVERIFY(frame != nullptr);
    QVERIFY2(frame->title().contains(QLatin1String("not applied")), qPrintable(frame->title()));
    QTest::keyClick(view->control(IDC_SUSCEPTIBILITY), Qt::Key_Tab);
    QTRY_VERIFY(w.runCount() > runs);
    QVERIFY(w.panelApplied());
    QVERIFY(!frame->title().contains(QLatin1String("not applied")));
    const std::vector<double> at005 = w.lastRun().values;
    QVERIFY(at005 != before);
    // Typed and saved at once: the file holds the run at what the panel shows.
    typeInto(view->control(IDC_SUSCEPTIBILITY), local("0.004"));
    QVERIFY(!w.panelApplied());
    const QString path = dir_.filePath(QStringLiteral("applied.csv"));
    QString error;
    QVERIFY2(w.saveResult(path, &error), qPrintable(error));
    QVERIFY(w.panelApplied());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    f.readLine();
    const QList<QByteArray> row = f.readLine().trimmed().split(',');
    const double saved = row.back().toDouble();
    QVERIFY(std::abs(saved - w.lastRun().values[0]) <= 1e-7 * std::abs(w.lastRun().values[0]));
    // 0.004 against 0.005: four fifths of the anomaly.
    QVERIFY(std::abs(w.lastRun().values[200] - 0.8 * at005[200]) < 1e-9 * std::abs(at005[200]));
}

void GuiTest::longNumberShowsItsStart()
{
    activate(window_.get());
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    auto* field = qobject_cast<QLineEdit*>(view->control(IDC_FIELD_DECLINATION));
    const QString good = view->fieldText(IDC_FIELD_DECLINATION);
    const QString full = local("-4.08949286525521");
    typeInto(field, full);
    view->control(IDC_DENSITY)->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(field->text() != full);
    // The start of the number at the precision that fits; all of it in the
    // tooltip, in the framework, and back in the field to edit it.
    QVERIFY2(field->text().startsWith(local("-4.0")), qPrintable(field->text()));
    QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) < field->width());
    QCOMPARE(field->cursorPosition(), 0);
    QCOMPARE(field->toolTip(), full);
    QCOMPARE(view->fieldText(IDC_FIELD_DECLINATION), full);
    QCOMPARE(frameworkText(view->dialog(), IDC_FIELD_DECLINATION), full.toStdString());
    field->setFocus(Qt::MouseFocusReason);
    QCOMPARE(field->text(), full);
    typeInto(field, good);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(w.panelApplied());
}

void GuiTest::thousandsSeparatorReadingIsShown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<bool>("marked");
    // Under de_DE ('.' groups thousands, ',' is the decimal point).
    QTest::newRow("point as decimal") << "0.02"
                                      << "= 2 CGS" << true;
    QTest::newRow("comma") << "0,02"
                           << "= 0,02 CGS" << false;
    QTest::newRow("groups of three") << "12.345"
                                     << "= 12345 CGS" << false;
    QTest::newRow("two groups and decimals") << "1.234.567,5"
                                             << "= 1234567,5 CGS" << false;
    QTest::newRow("group of two") << "12.34"
                                  << "= 1234 CGS" << true;
    QTest::newRow("after the decimal point") << "1,000.5"
                                             << "= 1,0005 CGS" << true;
}

void GuiTest::thousandsSeparatorReadingIsShown()
{
    activate(window_.get());
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) QSKIP("the de_DE.UTF-8 locale is not installed");
    std::setlocale(LC_NUMERIC, "C");
    QFETCH(QString, text);
    QFETCH(QString, reading);
    QFETCH(bool, marked);
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    const QByteArray previous = qgetenv("LC_ALL");
    // Every field in German notation first, as the panel would show them.
    std::vector<std::pair<int, QString>> texts;
    for (int id : view->editIds()) texts.emplace_back(id, view->fieldText(id));
    qputenv("LC_ALL", "de_DE.UTF-8");
    for (const auto& [id, t] : texts) {
        QLineEdit* edit = qobject_cast<QLineEdit*>(view->control(id));
        if (!edit->isEnabled() || edit->isReadOnly() || id == IDC_SUSCEPTIBILITY) continue;
        typeInto(edit, QString(t).replace(QLatin1Char('.'), QLatin1Char(',')));
    }
    typeInto(view->control(IDC_SUSCEPTIBILITY), text);
    QTest::keyClick(view->control(IDC_SUSCEPTIBILITY), Qt::Key_Return);
    QTRY_VERIFY(w.panelApplied());
    QCOMPARE(w.readings()->reading(IDC_SUSCEPTIBILITY), reading);
    QCOMPARE(w.readings()->marked(IDC_SUSCEPTIBILITY), marked);
    QCOMPARE(view->control(IDC_SUSCEPTIBILITY)->property("misread").toBool(), marked);
    const bool noted = diagnosticsText(w.messageBar()).contains(QStringLiteral("'%1' reads as").arg(text));
    QVERIFY2(noted == marked, qPrintable(diagnosticsText(w.messageBar())));
    if (previous.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", previous);
    for (const auto& [id, t] : texts) {
        QLineEdit* edit = qobject_cast<QLineEdit*>(view->control(id));
        if (edit->isEnabled() && !edit->isReadOnly()) typeInto(edit, t);
    }
    QTest::keyClick(view->control(IDC_SUSCEPTIBILITY), Qt::Key_Return);
    QTRY_VERIFY(w.panelApplied());
    for (const auto& [id, t] : texts) QCOMPARE(view->fieldText(id), t);
}

void GuiTest::summaryReadsTheProfileInCNotation()
{
    // The profile holds 151.250000: under a locale with a decimal comma the C
    // library's atof would read 151.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) QSKIP("the de_DE.UTF-8 locale is not installed");
    window_->refilter();
    std::setlocale(LC_NUMERIC, previous.c_str());
    QVERIFY2(window_->summary().contains(QLatin1String("IGRF-14 at 151.25, -33.9, 50 m")),
             qPrintable(window_->summary()));
}

void GuiTest::refusesWhatTheCommandLineRefuses()
{
    activate(window_.get());
    MainWindow& w = *window_;
    DialogView* view = w.panelView();
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
    // A gain over 1000 without a low-pass: a warning with its remedy.
    w.lowPassChooser()->setCurrentText(QStringLiteral("off"));
    w.refilter();
    QVERIFY2(w.lastRun().largestGain > 1000.0, qPrintable(w.summary()));
    QVERIFY(w.messageBar()->offers(Remedy::LowPassAuto));
    auto* remedy = w.messageBar()->findChild<QPushButton*>(QStringLiteral("remedy"));
    QVERIFY(remedy != nullptr);
    for (QPushButton* b : w.messageBar()->findChildren<QPushButton*>(QStringLiteral("remedy")))
        if (b->text() == QLatin1String("Low-pass (auto)")) remedy = b;
    QTest::mouseClick(remedy, Qt::LeftButton);
    QCOMPARE(w.lowPassChooser()->currentText(), QStringLiteral("auto"));
    QVERIFY(!w.messageBar()->offers(Remedy::LowPassAuto));
    QString error;
    const QString lowPassed = dir_.filePath(QStringLiteral("lowpass.csv"));
    QVERIFY2(w.saveResult(lowPassed, &error), qPrintable(error));
    QFile f(lowPassed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readLine().startsWith("line,x,y,gravity_mgal,pseudomag_nt_lowpass_auto"));
    w.lowPassChooser()->setCurrentText(QStringLiteral("off"));

    // An empty density reads as 0: neither filtered nor saved, and why.
    const QString good = view->fieldText(IDC_DENSITY);
    typeInto(view->control(IDC_DENSITY), QString());
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Backspace);
    QCOMPARE(frameworkText(view->dialog(), IDC_DENSITY), std::string());
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Return);
    QTRY_VERIFY(w.messageBar()->has(gui::Severity::Refusal));
    QVERIFY(w.lastRun().values.empty());
    QVERIFY(diagnosticsText(w.messageBar()).contains(QLatin1String("Density is empty (read as 0)")));
    QVERIFY(!w.saveResult(dir_.filePath(QStringLiteral("empty-density.csv")), &error));
    QVERIFY2(error.contains(QLatin1String("Density is empty")), qPrintable(error));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("empty-density.csv"))));
    typeInto(view->control(IDC_DENSITY), QStringLiteral("0"));
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Return);
    QTRY_VERIFY(diagnosticsText(w.messageBar()).contains(QLatin1String("Density is 0")));
    typeInto(view->control(IDC_DENSITY), good);
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Return);
    QTRY_VERIFY(!w.messageBar()->has(gui::Severity::Refusal));
    QVERIFY(!w.lastRun().values.empty());
}

void GuiTest::remediesOfTheInput()
{
    MainWindow& w = *window_;
    // A line with 30 missing values in a row: refused at the start value of
    // the gap rule (10), split by the remedy.
    QByteArray gap = "x,y,gravity_mgal\n";
    for (int i = 0; i < 128; ++i)
        gap += QStringLiteral("%1,0,%2\n")
                   .arg(25.0 * i)
                   .arg(i >= 50 && i < 80 ? QString() : QString::number(std::sin(i / 9.0)))
                   .toUtf8();
    const QString gapped = writeFile(dir_, "gapped.csv", gap);
    QVERIFY(!w.openFile(gapped));
    QVERIFY2(w.messageBar()->offers(Remedy::SplitAtGaps), qPrintable(diagnosticsText(w.messageBar())));
    w.applyRemedy(Remedy::SplitAtGaps);
    QVERIFY2(!w.messageBar()->has(gui::Severity::Refusal), qPrintable(diagnosticsText(w.messageBar())));
    QCOMPARE(w.lastRun().values.size(), std::size_t(128));
    QVERIFY(std::isnan(w.lastRun().values[60]));
    QVERIFY(std::isfinite(w.lastRun().values[10]) && std::isfinite(w.lastRun().values[100]));
    QVERIFY2(diagnosticsText(w.messageBar()).contains(QLatin1String("gaps longer than 10 samples: its 2 parts")),
             qPrintable(diagnosticsText(w.messageBar())));
    w.gapRuleChooser()->setCurrentIndex(0);
    // Or a gap rule that fills 30 missing values.
    QVERIFY(!w.openFile(gapped));
    w.maxGapBox()->setValue(30);
    emit w.maxGapBox()->editingFinished();
    QVERIFY2(!w.messageBar()->has(gui::Severity::Refusal), qPrintable(diagnosticsText(w.messageBar())));
    QCOMPARE(w.lastRun().values.size(), std::size_t(128));
    QVERIFY(std::isfinite(w.lastRun().values[10]));
    w.maxGapBox()->setValue(10);

    // Irregular stations: resampled by the remedy.
    QByteArray irregular = "x,y,gravity_mgal\n";
    for (int i = 0; i < 128; ++i)
        irregular += QStringLiteral("%1,0,%2\n").arg(25.0 * i + (i % 2 ? 6.0 : 0.0)).arg(std::sin(i / 9.0)).toUtf8();
    const QString uneven = writeFile(dir_, "uneven.csv", irregular);
    QVERIFY(!w.openFile(uneven));
    QVERIFY2(w.messageBar()->offers(Remedy::Resample), qPrintable(diagnosticsText(w.messageBar())));
    QVERIFY(!diagnosticsText(w.messageBar()).contains(QLatin1String("--resample")));
    QString error;
    QVERIFY(!w.saveResult(dir_.filePath(QStringLiteral("uneven-out.csv")), &error));
    w.applyRemedy(Remedy::Resample);
    QVERIFY(w.resampleBox()->isChecked());
    QVERIFY2(!w.messageBar()->has(gui::Severity::Refusal), qPrintable(diagnosticsText(w.messageBar())));
    QCOMPARE(w.lastRun().values.size(), std::size_t(128));
    w.resampleBox()->setChecked(false);
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
}

void GuiTest::runNotesReachTheMessageBar()
{
    // Two lines of one anomaly under a little noise: what the run says of
    // each line's low-pass cut-off, and of the survey's, is in the bar.
    QByteArray text = "line,x,y,gravity_mgal\n";
    for (const char* name : {"A", "B"})
        for (int i = 0; i < 256; ++i) {
            const double d = (i - 128) / 12.0;
            text += QStringLiteral("%1,%2,0,%3\n")
                        .arg(QLatin1String(name))
                        .arg(25.0 * i)
                        .arg(1.0 / (1.0 + d * d) + 1e-3 * std::sin(2.1 * i * i))
                        .toUtf8();
        }
    const QString path = writeFile(dir_, "noisy.csv", text);
    MainWindow& w = *window_;
    w.lowPassChooser()->setCurrentText(QStringLiteral("auto"));
    QVERIFY(w.openFile(path));
    QString said = diagnosticsText(w.messageBar());
    for (const char* line : {"Line 'A': ", "Line 'B': "})
        QVERIFY2(said.contains(QLatin1String(line)) && said.contains(QLatin1String("low-pass")), qPrintable(said));
    w.lowPassChooser()->setCurrentText(QStringLiteral("auto-survey"));
    w.refilter();
    said = diagnosticsText(w.messageBar());
    QVERIFY2(said.contains(QLatin1String("for the survey")) || said.contains(QLatin1String("no line shows")),
             qPrintable(said));
    w.lowPassChooser()->setCurrentText(QStringLiteral("off"));

    // An ASEG-GDF2 definition with an attribute the reader does not use:
    // the format's note is in the bar too.
    writeFile(dir_, "attribute.dfn",
              "DEFN 1 ST=RECD,RT=;X:F10.1\nDEFN 2 ST=RECD,RT=;Y:F10.1\n"
              "DEFN 3 ST=RECD,RT=;G:F12.6:UNIT=mGal,SCALE=2\nDEFN 4 ST=RECD,RT=;END DEFN\n");
    QByteArray records;
    for (int j = 0; j < 64; ++j) {
        const double d = 20.0 * (j - 32);
        char record[64];
        std::snprintf(record, sizeof record, "%10.1f%10.1f%12.6f\n", 20.0 * j, 0.0, 2.0 / (1.0 + d * d / 40000.0));
        records += record;
    }
    QVERIFY(w.openFile(writeFile(dir_, "attribute.dat", records)));
    said = diagnosticsText(w.messageBar());
    QVERIFY2(said.contains(QLatin1String("'SCALE=2': an attribute this program does not read")), qPrintable(said));
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
}

void GuiTest::diagnosticsKeyOnKindsNotWords()
{
    // What the window drops (it says those in its own words) and what it
    // offers follow the kind the library gave, whatever the sentence says.
    using brisandel::DiagnosticKind;
    const std::vector<brisandel::Diagnostic> said = {
        {brisandel::Severity::Warning, "line 'A' was cut in two", false, DiagnosticKind::LineSplitAtGaps},
        {brisandel::Severity::Warning, "3 values overflowed", false, DiagnosticKind::NonFiniteResults},
        {brisandel::Severity::Warning, "its 2 parts are transformed separately", false, DiagnosticKind::Other},
        {brisandel::Severity::Note, "1 result is infinite or NaN, written as empty cells", false,
         DiagnosticKind::LineCutoff},
    };
    const std::vector<gui::Diagnostic> shown = libraryNotes(said);
    QCOMPARE(shown.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(shown[0].text), QStringLiteral("Its 2 parts are transformed separately"));
    QCOMPARE(shown[0].severity, gui::Severity::Warning);
    QCOMPARE(shown[1].severity, gui::Severity::Note);

    const struct {
        const char* text;
        InputRemedy remedy;
        Remedy offered;
    } failures[] = {
        {"line '1' is uneven", InputRemedy::Resample, Remedy::Resample},
        {"line '1' has a hole", InputRemedy::SplitAtLongGaps, Remedy::SplitAtGaps},
        // The old words alone offer nothing.
        {"line '1' has a gap of 30 samples", InputRemedy::None, Remedy::None},
        {"line '1' is irregularly spaced (use `resample`)", InputRemedy::None, Remedy::None},
    };
    for (const auto& f : failures) {
        const gui::Diagnostic d = inputFailure(f.text, f.remedy);
        QVERIFY2(d.remedy == f.offered, f.text);
        QCOMPARE(d.severity, gui::Severity::Refusal);
    }
}

void GuiTest::openDialogOffersEveryFormat()
{
    // The registry's extensions, none listed by the window itself.
    const QString filter = surveyFileFilter();
    for (const brisandel::LineFormatEntry& f : brisandel::lineFormats())
        for (const char* x : f.extensions)
            QVERIFY2(filter.contains(QStringLiteral("*.") + QLatin1String(x)), qPrintable(filter));
    QVERIFY2(filter.contains(QLatin1String("*.gmt")), qPrintable(filter));
    QVERIFY(filter.endsWith(QLatin1String(";;All files (*)")));
}

void GuiTest::editorKeepsTheFocusAfterARefusedOk()
{
    activate(window_.get());
    MainWindow& w = *window_;
    QWidget* focusAfter = nullptr;
    QWidget* longitudeField = nullptr;
    QString status;
    answerNextModal(kEditor, [&](QWidget* modal) {
        auto* editor = modal->findChild<DialogView*>();
        longitudeField = editor->control(IDC_VELMORA_LONGITUDE);
        typeInto(longitudeField, QStringLiteral("abc"));
        QTest::mouseClick(editor->control(IDOK), Qt::LeftButton);
        // Still open, the focus on a field that takes keys: Tab moves on, and
        // Cancel is reached from the keyboard.
        QVERIFY(QApplication::activeModalWidget() == modal);
        QTRY_VERIFY(QApplication::focusWidget() != nullptr && modal->isAncestorOf(QApplication::focusWidget()));
        focusAfter = QApplication::focusWidget();
        status = qobject_cast<QLabel*>(editor->control(IDC_VELMORA_STATUS))->text();
        QVERIFY(focusAfter != nullptr && modal->isAncestorOf(focusAfter));
        QTest::keyClick(focusAfter, Qt::Key_Tab);
        QVERIFY(modal->isAncestorOf(QApplication::focusWidget()));
        QTest::mouseClick(editor->control(IDCANCEL), Qt::LeftButton);
    });
    QTest::mouseClick(w.panelView()->control(IDC_IGRF), Qt::LeftButton);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!status.isEmpty());
    QCOMPARE(focusAfter, longitudeField);
}

void GuiTest::editorDate()
{
    // The editor evaluates the field on the date it shows: 1995 and 2024 at
    // the survey differ by hundreds of nT. For another date it opens again
    // with the location typed so far.
    MainWindow& w = *window_;
    QString at2024, at1995, longitude;
    QDate shown;
    answerNextModal(kEditor, [&](QWidget* modal) {
        auto* editor = modal->findChild<DialogView*>();
        auto* date = modal->findChild<QDateEdit*>(QStringLiteral("igrfDate"));
        QVERIFY(date != nullptr);
        QCOMPARE(date->date(), QDate(2024, 6, 1));
        typeInto(editor->control(IDC_VELMORA_LONGITUDE), local("151.5"));
        at2024 = editor->fieldText(IDC_VELMORA_INTENSITY);
        answerNextModal(kEditor, [&](QWidget* again) {
            auto* reopened = again->findChild<DialogView*>();
            shown = again->findChild<QDateEdit*>(QStringLiteral("igrfDate"))->date();
            longitude = reopened->fieldText(IDC_VELMORA_LONGITUDE);
            at1995 = reopened->fieldText(IDC_VELMORA_INTENSITY);
            QTest::keyClick(again, Qt::Key_Escape);
        });
        date->setDate(QDate(1995, 6, 1));
    });
    QTest::mouseClick(w.panelView()->control(IDC_IGRF), Qt::LeftButton);
    QTRY_VERIFY(!at1995.isEmpty());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    CIGRFVector::ClearModelDate();
    QCOMPARE(shown, QDate(1995, 6, 1));
    QCOMPARE(longitude, local("151.5"));
    const double change = std::abs(*panelReading(at2024.toStdString()) - *panelReading(at1995.toStdString()));
    QVERIFY2(change > 100.0, qPrintable(at2024 + QLatin1Char(' ') + at1995));
    QVERIFY(std::abs(CIGRFVector::GetModelDecimalYear() - 2024.415) < 0.01);
}

void GuiTest::shortWindowScrolls()
{
    MainWindow& w = *window_;
    const QSize size = w.size();
    w.resize(1200, 480);
    QTest::qWait(50);
    auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("sideScroll"));
    QVERIFY(scroll != nullptr);
    // Everything below the panel is reached by the scroll bar.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QVERIFY(scroll->widget()->isAncestorOf(w.panelView()));
    w.resize(size);
}

void GuiTest::measuredChannelOnItsOwnAxis()
{
    MainWindow& w = *window_;
    QByteArray text = "line,x,y,gravity_mgal,mag_nt\n";
    for (int i = 0; i < 64; ++i)
        text += QStringLiteral("A,%1,0,%2,%3\n")
                    .arg(25.0 * i)
                    .arg(std::exp(-(i - 32) * (i - 32) / 40.0))
                    .arg(100.0 + i)
                    .toUtf8();
    QVERIFY(w.openFile(writeFile(dir_, "axes.csv", text)));
    QCOMPARE(w.measuredChooser()->currentText(), QStringLiteral("mag_nt"));
    // nT beside nT: one axis.
    QCOMPARE(w.plotView()->data().bottom.series[1].axis, 0);
    w.setChain({ChainStep{"vertical-derivative", 1.0, 4}});
    const PlotData& d = w.plotView()->data();
    QCOMPARE(d.bottom.yLabel, QStringLiteral("pseudo-magnetic anomaly (nT/m)"));
    QCOMPARE(d.bottom.series[1].axis, 1);
    QCOMPARE(d.bottom.y2Label, QStringLiteral("mag_nt (nT)"));
    // Each axis spans its own series, with a twentieth of margin.
    const auto [lo, hi] = w.plotView()->yRange(1, 1);
    QVERIFY(std::abs(lo - (100.0 - 63.0 / 20)) < 1e-9 && std::abs(hi - (163.0 + 63.0 / 20)) < 1e-9);
    double vlo = 1e300, vhi = -1e300;
    for (double v : d.bottom.series[0].values) vlo = std::min(vlo, v), vhi = std::max(vhi, v);
    const auto [dlo, dhi] = w.plotView()->yRange(1, 0);
    QVERIFY(std::abs(dlo - (vlo - (vhi - vlo) / 20)) < 1e-9 && std::abs(dhi - (vhi + (vhi - vlo) / 20)) < 1e-9);
    w.setChain({});
}

void GuiTest::plotFileSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("saved");
    QTest::newRow("png chosen") << "out/line"
                                << "PNG image (*.png)"
                                << "out/line.png";
    QTest::newRow("svg chosen") << "out/line"
                                << "SVG drawing (*.svg)"
                                << "out/line.svg";
    QTest::newRow("own extension") << "out/line.svg"
                                   << "PNG image (*.png)"
                                   << "out/line.svg";
    QTest::newRow("none chosen") << "line"
                                 << ""
                                 << "line.png";
    QTest::newRow("cancelled") << ""
                               << "SVG drawing (*.svg)"
                               << "";
}

void GuiTest::plotFileSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, filter);
    QFETCH(QString, saved);
    QCOMPARE(plotPathWithSuffix(path, filter), saved);
}

void GuiTest::zoomPanAndReset()
{
    activate(window_.get());
    MainWindow& w = *window_;
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
    PlotView* plot = w.plotView();
    QTRY_VERIFY(plot->isVisible() && plot->width() > 300);
    const auto [lo, hi] = plot->xRange();
    QVERIFY(std::abs(lo) < 1e-12 && hi > 9.0);
    // The y range has a margin: no curve on the frame.
    const auto [ylo, yhi] = plot->yRange(0, 0);
    double vlo = 1e300, vhi = -1e300;
    for (double v : plot->data().top.series[0].values) vlo = std::min(vlo, v), vhi = std::max(vhi, v);
    QVERIFY(std::abs(ylo - (vlo - (vhi - vlo) / 20)) < 1e-9 && std::abs(yhi - (vhi + (vhi - vlo) / 20)) < 1e-9);

    // A rubber band from a quarter to the middle of the lower box.
    const QRectF box = plot->plotBox(1);
    const QPoint a(qRound(box.left() + box.width() / 4), qRound(box.center().y()));
    const QPoint b(qRound(box.center().x()), qRound(box.center().y()));
    const double da = lo + (a.x() - box.left()) / box.width() * (hi - lo);
    const double db = lo + (b.x() - box.left()) / box.width() * (hi - lo);
    QTest::mousePress(plot, Qt::LeftButton, {}, a);
    QTest::mouseMove(plot, b);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, b);
    QVERIFY(plot->zoomed());
    QVERIFY(std::abs(plot->xRange().first - da) < 1e-9 && std::abs(plot->xRange().second - db) < 1e-9);

    // The wheel zooms about the cursor: the distance under it stays.
    const QPoint at(qRound(box.left() + box.width() * 0.3), qRound(box.center().y()));
    auto under = [&] {
        const auto [l, h] = plot->xRange();
        return l + (at.x() - box.left()) / box.width() * (h - l);
    };
    const double before = under(), width = plot->xRange().second - plot->xRange().first;
    QWheelEvent wheel(QPointF(at), plot->mapToGlobal(QPointF(at)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    QVERIFY(std::abs(under() - before) < 1e-9);
    QVERIFY(std::abs((plot->xRange().second - plot->xRange().first) - 0.8 * width) < 1e-9);

    // A pan to the right by a tenth of the box moves the range left by a
    // tenth of its width.
    const auto [pl, ph] = plot->xRange();
    const QPoint from(qRound(box.center().x()), qRound(box.center().y()));
    const QPoint to(from.x() + qRound(box.width() / 10), from.y());
    QTest::mousePress(plot, Qt::RightButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), plot->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::RightButton, {}, to);
    const double shift = (to.x() - from.x()) / box.width() * (ph - pl);
    QVERIFY(std::abs(plot->xRange().first - (pl - shift)) < 1e-9);

    // Another line keeps the zoom; Home shows the whole line again.
    plot->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(plot, Qt::Key_Home);
    QVERIFY(!plot->zoomed());
    QTest::mouseDClick(plot, Qt::LeftButton, {}, a);
    QVERIFY(!plot->zoomed());
}

void GuiTest::cursorReadoutAndLineKeys()
{
    activate(window_.get());
    MainWindow& w = *window_;
    QByteArray text = "line,x,y,gravity_mgal,mag_nt\n";
    for (const char* name : {"L1", "L2", "L3"})
        for (int i = 0; i < 64; ++i)
            text += QStringLiteral("%1,%2,%3,%4,%5\n")
                        .arg(QLatin1String(name))
                        .arg(1000.0 + 25.0 * i)
                        .arg(name[1] == '1' ? 500.0 : 700.0)
                        .arg(std::exp(-(i - 32) * (i - 32) / 40.0))
                        .arg(i)
                        .toUtf8();
    QVERIFY(w.openFile(writeFile(dir_, "three.csv", text)));
    PlotView* plot = w.plotView();
    QTRY_VERIFY(plot->width() > 300);
    // The sample nearest the cursor: its distance, place and every value.
    const QRectF box = plot->plotBox(1);
    const double km = 10 * 0.025;
    const QPoint p(qRound(box.left() + km / (63 * 0.025) * box.width()), qRound(box.center().y()));
    const QString r = plot->readoutAt(p);
    QVERIFY2(r.startsWith(QLatin1String("0.250 km; x 1250.0, y 500.0; gravity_mgal ")), qPrintable(r));
    QVERIFY2(r.contains(QLatin1String("mag_nt (measured) 10 nT")), qPrintable(r));
    QVERIFY2(r.contains(QLatin1String("pseudomag_nt ")), qPrintable(r));
    QVERIFY(plot->readoutAt(QPoint(2, 2)).isEmpty());
    auto* readout = w.findChild<QLabel*>(QStringLiteral("readout"));
    QMouseEvent move(QEvent::MouseMove, QPointF(p), plot->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QCOMPARE(readout->text(), r);

    // Page Down and Page Up go through the lines; the measured channel and
    // the coordinates were read once for them all.
    const int reads = w.measuredReads();
    QCOMPARE(w.lineChooser()->currentIndex(), 0);
    QTest::keyClick(&w, Qt::Key_PageDown);
    QTest::keyClick(&w, Qt::Key_PageDown);
    QCOMPARE(w.lineChooser()->currentIndex(), 2);
    QTest::keyClick(&w, Qt::Key_PageDown);
    QCOMPARE(w.lineChooser()->currentIndex(), 2);
    QTest::keyClick(&w, Qt::Key_PageUp);
    QCOMPARE(w.lineChooser()->currentIndex(), 1);
    QCOMPARE(plot->data().title, QStringLiteral("Brisandel pseudo-magnetic filter: line L2"));
    QCOMPARE(plot->data().y[0], 700.0);
    QCOMPARE(w.measuredReads(), reads);

    // Another column to filter keeps the line shown.
    w.columnChooser()->setCurrentIndex(w.columnChooser()->findText(QStringLiteral("mag_nt")));
    emit w.columnChooser()->activated(w.columnChooser()->currentIndex());
    QCOMPARE(w.columnChooser()->currentText(), QStringLiteral("mag_nt"));
    QCOMPARE(w.lineChooser()->currentText(), QStringLiteral("L2"));
    QCOMPARE(plot->data().title, QStringLiteral("Brisandel pseudo-magnetic filter: line L2"));
}

void GuiTest::exportedFigureAndPalette()
{
    MainWindow& w = *window_;
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
    // The exported figure names the file, the line and the settings.
    const QString svg = dir_.filePath(QStringLiteral("subtitle.svg"));
    QString error;
    QVERIFY2(w.savePlot(svg, &error), qPrintable(error));
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray drawing = f.readAll();
    QVERIFY(drawing.contains("sample_line.csv, line L100"));
    QVERIFY(drawing.contains("Density 250"));
    const QString subtitle = w.plotView()->data().subtitle;
    QVERIFY2(subtitle.contains(QLatin1String("Susceptibility")) && subtitle.contains(QLatin1String("field D")),
             qPrintable(subtitle));

    // A dark palette: a dark background, light text.
    PlotView* plot = w.plotView();
    QPalette dark = plot->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 34));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    plot->setPalette(dark);
    const QImage image = plot->grab().toImage();
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(30, 30, 34));
    plot->setPalette(QPalette());
    QCOMPARE(QColor(plot->grab().toImage().pixel(2, 2)), QApplication::palette().color(QPalette::Base));
    // An exported figure is on paper, whatever the screen.
    QImage paper(200, 200, QImage::Format_RGB32);
    QPainter painter(&paper);
    plot->render(painter, paper.rect(), PlotColors::paper(), true);
    painter.end();
    QCOMPARE(QColor(paper.pixel(2, 2)), QColor(Qt::white));
}

void GuiTest::settingsRemembered()
{
    MainWindow& w = *window_;
    QVERIFY(w.openFile(QStringLiteral(BRISANDEL_SAMPLE)));
    w.setChain({ChainStep{"lowpass", 300.0, 6}});
    const QByteArray geometry = w.saveGeometry();
    w.saveSettings();
    QVERIFY(QFile::exists(w.settingsPath()));
    QCOMPARE(QFileInfo(w.settingsPath()).absolutePath(), QFileInfo(QString::fromStdString(profile_)).absolutePath());
    w.setChain({});
    w.restoreSettings();
    QCOMPARE(w.chain().size(), std::size_t(1));
    QCOMPARE(w.chain()[0].type, std::string("lowpass"));
    QCOMPARE(w.chain()[0].value, 300.0);
    QCOMPARE(w.chain()[0].order, 6.0);
    const QSettings s(w.settingsPath(), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("window/geometry")).toByteArray(), geometry);
    QCOMPARE(s.value(QStringLiteral("files/lastFolder")).toString(),
             QFileInfo(QStringLiteral(BRISANDEL_SAMPLE)).absolutePath());
    // The panel's own values stay in the profile only.
    QVERIFY(!s.contains(QStringLiteral("IGRF/Longitude")));
    w.setChain({});
    w.saveSettings();
}

QTEST_MAIN(GuiTest)
#include "GuiTest.moc"
