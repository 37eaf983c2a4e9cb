// The desktop host as a user drives it: the panel drawn where its template
// puts each control, typing and choosing through the widgets into the
// framework's state, the reference-field editor and the number prompt as
// modal windows, and the result after the change callback equal to the
// command-line host's for the same settings.
//
// Runs on the offscreen platform; with BRISANDEL_GUI_SCREENSHOT set (the
// Xvfb run) it also saves a screenshot of the real window there.
#include "DialogView.h"
#include "Errors.h"
#include "MainWindow.h"
#include "PlotView.h"

#include <QuorvelControls.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <IGRFVector.h>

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
    o.profile = profile_ = dir_.filePath(QStringLiteral("profile.ini")).toStdString();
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
            QCOMPARE(qobject_cast<QLabel*>(got)->text(), QString::fromLatin1(c.text));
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

    // Tab order is the template's, passing over the disabled magnetization
    // fields; the framework's focus follows the widgets'. The last field
    // hands the focus on to the window's next control.
    view->control(IDC_MAG_TYPE)->setFocus(Qt::TabFocusReason);
    const int order[] = {IDC_FIELD_DECLINATION, IDC_FIELD_INCLINATION, IDC_IGRF,
                         IDC_DENSITY,           IDC_FIELD_INTENSITY,   IDC_SUSCEPTIBILITY};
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
}

void GuiTest::userScenarioMatchesTheCommandLine()
{
    MainWindow& w = *window_;
    const int runs = w.runCount();
    DialogView* view = w.panelView();
    CDialog* panel = view->dialog();

    typeInto(view->control(IDC_DENSITY), QStringLiteral("250"));
    typeInto(view->control(IDC_SUSCEPTIBILITY), QStringLiteral("0.004"));
    QCOMPARE(frameworkText(panel, IDC_DENSITY), std::string("250"));
    QCOMPARE(frameworkText(panel, IDC_SUSCEPTIBILITY), std::string("0.004"));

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
    typeInto(view->control(IDC_MAG_DECLINATION), QStringLiteral("10"));
    typeInto(view->control(IDC_MAG_INCLINATION), QStringLiteral("45"));
    QTRY_COMPARE(w.runCount(), runs + 1);  // the choice filters again

    // "IGRF": the editor as a modal window, filled and accepted.
    QString editorTitle;
    answerNextModal(kEditor, [&](QWidget* modal) {
        editorTitle = modal->windowTitle();
        auto* editor = modal->findChild<DialogView*>();
        QVERIFY(editor != nullptr);
        typeInto(editor->control(IDC_VELMORA_LONGITUDE), QStringLiteral("151.25"));
        typeInto(editor->control(IDC_VELMORA_LATITUDE), QStringLiteral("-33.9"));
        typeInto(editor->control(IDC_VELMORA_ALTITUDE), QStringLiteral("50"));
        // The editor computes the field as the location is typed.
        QVERIFY(!qobject_cast<QLineEdit*>(editor->control(IDC_VELMORA_INTENSITY))->text().isEmpty());
        QTest::mouseClick(editor->control(IDOK), Qt::LeftButton);
    });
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
    const double shown = std::stod(frameworkText(panel, IDC_FIELD_INTENSITY));
    QVERIFY(std::abs(shown - v.GetIntensity()) < 1e-6);
    QCOMPARE(qobject_cast<QLineEdit*>(view->control(IDC_FIELD_INTENSITY))->text().toStdString(),
             frameworkText(panel, IDC_FIELD_INTENSITY));
    QSettings profile(QString::fromStdString(profile_), QSettings::IniFormat);
    QCOMPARE(profile.value(QStringLiteral("IGRF/Longitude")).toString(), QStringLiteral("151.250000"));
    QCOMPARE(profile.value(QStringLiteral("IGRF/Latitude")).toString(), QStringLiteral("-33.900000"));
    QCOMPARE(profile.value(QStringLiteral("IGRF/Altitude")).toString(), QStringLiteral("50.000000"));

    // The callback filtered again; the result is the command-line host's.
    QTRY_COMPARE(w.runCount(), runs + 2);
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
    for (const char* part : {"magnetization Arbitrary direction (chosen)", "density 250 kg/m^3 (typed)",
                             "susceptibility 0.004 CGS (typed)", "(reference field)", "IGRF-14 at 151.25, -33.9, 50 m",
                             "from the IGRF editor", "largest gain", "1 line, 401 samples"})
        QVERIFY2(summary.contains(QLatin1String(part)), qPrintable(summary));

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
    const int runs = w.runCount() + 1;
    QTRY_COMPARE(w.runCount(), runs);

    typeInto(view->control(IDC_DENSITY), QStringLiteral("12abc"));
    QString text;
    answerNextModal(kMessageBox, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(view->control(IDC_DENSITY), Qt::Key_Return);
    QTRY_COMPARE(w.runCount(), runs + 1);
    QCOMPARE(text, QStringLiteral("Please enter a number."));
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
    const QString good = field->text();
    const int changes = w.paramsChangedCount(), runs = w.runCount();
    typeInto(field, QStringLiteral("abc"));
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
    typeInto(field, good);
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
    QCOMPARE(w.plotView()->data().top.series[0].values[5], 5.0);
    QCOMPARE(w.measuredChooser()->count(), 2);  // (none) and gravity_mgal
    QCOMPARE(w.measuredChooser()->currentIndex(), 0);
}

QTEST_MAIN(GuiTest)
#include "GuiTest.moc"
