/*
 * Builds the window around a hosted filter plug-in: the plug-in's panel and the run's settings on
 * one side, messages and plot on the other. Opening a file reads it into input_; refilter turns
 * that and the settings into run_, from which showLine takes the chosen line. Panel, low-pass and
 * chain changes lead to refilter, while resampling and the gap rule alter what is read and so go
 * through openFile. applied_ holds the panel's texts as last run, and saving checks against them.
 * Calls that come out of a panel handler are queued with a zero timer, so that the handler returns
 * first.
 */
#include "MainWindow.h"

#include "DialogView.h"
#include "core/Errors.h"
#include "FieldReadings.h"
#include "MessageBar.h"
#include "NumberText.h"
#include "PlotView.h"
#include "io/LineFormat.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"

#include <IGRFVector.h>
#include <QuorvelControls.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace brisandel::gui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The panel's fields in the order its exchange reads them: a number prompt
// is about the first of them whose text does not read.
constexpr int kExchangeOrder[] = {IDC_FIELD_DECLINATION, IDC_FIELD_INCLINATION, IDC_MAG_DECLINATION,
                                  IDC_MAG_INCLINATION,   IDC_DENSITY,           IDC_FIELD_INTENSITY,
                                  IDC_SUSCEPTIBILITY};

// Letters the window's own labels and menus use as mnemonics.
const QString kWindowMnemonics = QStringLiteral("fvglmarwsx");

// Writes the chain as one settings string, a step such as "lowpass 2000 4" and a semicolon between
// steps. chainOf splits at the same two characters, so a type name must hold neither a space nor a
// semicolon.
QString chainText(const std::vector<ChainStep>& chain)
{
    QStringList steps;
    for (const ChainStep& s : chain)
        steps << QStringLiteral("%1 %2 %3").arg(qs(s.type), qs(formatNumber(s.value)), qs(formatNumber(s.order)));
    return steps.join(QLatin1Char(';'));
}

// Reads chainText's string back. A step that does not have three parts, a known type and two
// numbers is dropped and the others keep their order: "lowpass 2000 4;lowpass 2000" gives one
// step, because the second has only two parts.
std::vector<ChainStep> chainOf(const QString& text)
{
    std::vector<ChainStep> chain;
    for (const QString& step : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 3) continue;
        const auto& types = chainTypes();
        const std::string type = parts[0].toStdString();
        const auto value = parseNumber(parts[1].toStdString()), order = parseNumber(parts[2].toStdString());
        if (std::find(types.begin(), types.end(), type) == types.end() || !value || !order) continue;
        chain.push_back(ChainStep{type, *value, *order});
    }
    return chain;
}

// Gives the part of the result column's name that tells the low-pass. A fixed cut-off is written
// with six significant digits: 2000 gives "_lowpass_2000m", and 1234567 gives
// "_lowpass_1.23457e+06m".
std::string lowPassSuffix(const LowPassRequest& r)
{
    char text[32];
    switch (r.mode) {
    case LowPassRequest::Mode::Off: return "";
    case LowPassRequest::Mode::Fixed:
        std::snprintf(text, sizeof text, "%.6g", r.wavelength);
        return "_lowpass_" + std::string(text) + "m";
    case LowPassRequest::Mode::PerLine: return "_lowpass_auto";
    case LowPassRequest::Mode::Survey: return "_lowpass_auto_survey";
    }
    return "";
}

}  // namespace

// Adds the suffix of the chosen file type where the name has none: "line7" with the SVG filter
// becomes "line7.svg", and PNG is the fallback. An empty path, from a cancelled dialog, stays
// empty so that the caller can still tell.
QString plotPathWithSuffix(const QString& path, const QString& chosenFilter)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    if (chosenFilter.contains(QLatin1String("*.svg"))) return path + QStringLiteral(".svg");
    return path + QStringLiteral(".png");
}

// The order matters: the host and its panel come first because DialogView needs a dialog that has
// its window, then the widgets, then the stored settings, and last the file named in the options,
// since openFile uses nearly all of them.
MainWindow::MainWindow(const WindowOptions& options, QWidget* parent)
    : QMainWindow(parent), prompts_(this), options_(options)
{
    setObjectName(QStringLiteral("brisandelWindow"));
    setWindowTitle(QStringLiteral("Brisandel"));
    // On an account that never had one, the profile's folder is made before
    // the panel writes the location there (as `filter --igrf` does).
    profileProblem_ = makeProfileFolder(options.profile);
    host_ = std::make_unique<PluginHost>(options.plugin, options.profile);
    // The prompt callbacks look up host_ and panelView_ when they are called, not here, where the
    // view has not been made yet.
    prompts_.describeNumberPrompt = [this] { return describeNumberPrompt(); };
    prompts_.reopenEditor = [this] {
        if (auto* igrf = qobject_cast<QPushButton*>(panelView_->control(IDC_IGRF))) igrf->click();
    };
    host_->usePromptHandler(&prompts_);
    host_->onParamsChanged([this] {
        ++paramsChanged_;
        // The panel filled the field from the reference field.
        for (int id : {IDC_FIELD_DECLINATION, IDC_FIELD_INCLINATION, IDC_FIELD_INTENSITY}) sources_.typed.erase(id);
        // sources_ goes to runSummary and startValueWarnings with each run, so it has to be up to
        // date before the run queued below.
        sources_.locationEdited = true;
        // After the panel's handler has finished.
        QTimer::singleShot(0, this, [this] {
            // Checked before the run, because refilter clears the message bar and then puts
            // profileProblem_ back into it.
            checkLocationStored();
            refilter();
        });
    });
    // The dialog must have its window before the DialogView further down is built on it.
    host_->initialise();
    host_->showProperties(true);

    auto* splitter = new QSplitter(this);
    sideScroll_ = new QScrollArea(splitter);
    sideScroll_->setObjectName(QStringLiteral("sideScroll"));
    sideScroll_->setWidgetResizable(true);
    sideScroll_->setFrameShape(QFrame::NoFrame);
    auto* side = new QWidget(sideScroll_);
    auto* sideLayout = new QVBoxLayout(side);

    panelBox_ = new QGroupBox(qs(host_->filterName()), side);
    auto* panelLayout = new QHBoxLayout(panelBox_);
    panelView_ = new DialogView(host_->panel(), panelBox_);
    panelLayout->addWidget(panelView_, 0, Qt::AlignTop);
    readings_ = new FieldReadings(panelView_, panelBox_);
    panelLayout->addWidget(readings_, 0, Qt::AlignTop);
    panelLayout->addStretch(1);
    // The letters of the window's own labels are passed as taken, so that no field of the panel
    // gets the same Alt key. A new label or menu with a mnemonic needs its letter in
    // kWindowMnemonics too.
    panelView_->addMnemonics(kWindowMnemonics);
    sideLayout->addWidget(panelBox_);
    connect(panelView_, &DialogView::userTyped, this, [this](int id) { sources_.typed.insert(id); });
    // This signal also comes when the dialog's code changes a text, so the title follows both the
    // user's typing and the panel's own rewriting.
    connect(panelView_, &DialogView::fieldChanged, this, [this] { updateAppliedMark(); });
    // A choice of type runs the filter at once, unlike typing, which waits for Return or for the
    // field to be left.
    connect(panelView_, &DialogView::userChose, this, [this](int, int) {
        sources_.typeChosen = true;
        QTimer::singleShot(0, this, &MainWindow::refilter);
    });
    // Return in a field, or leaving it after typing, runs the filter with
    // what it holds.
    connect(panelView_, &DialogView::returnPressed, this,
            [this](int) { QTimer::singleShot(0, this, &MainWindow::refilter); });
    // Text that does not read is left for the user to mend (the panel shows
    // "not applied") rather than met with the number prompt on every Tab.
    connect(panelView_, &DialogView::fieldLeft, this, [this](int id) {
        if (panelReading(host_->fieldText(id))) QTimer::singleShot(0, this, &MainWindow::refilter);
    });

    auto* choose = new QFormLayout;
    column_ = new QComboBox(side);
    column_->setObjectName(QStringLiteral("columnChooser"));
    lines_ = new QComboBox(side);
    lines_->setObjectName(QStringLiteral("lineChooser"));
    lines_->setToolTip(QStringLiteral("Page Up, Page Down: the line before, the next"));
    measured_ = new QComboBox(side);
    measured_->setObjectName(QStringLiteral("measuredChooser"));
    choose->addRow(QStringLiteral("&Gravity column:"), column_);
    // activated comes only from the user's choice, so filling the chooser in openFile neither
    // changes the remembered column nor opens the file again from within itself.
    connect(column_, &QComboBox::activated, this, [this] {
        rememberedColumn_ = column_->currentText();
        openFile(inputPath_, column_->currentText());
    });
    choose->addRow(QStringLiteral("&Line:"), lines_);
    choose->addRow(QStringLiteral("&Measured magnetic:"), measured_);
    sideLayout->addLayout(choose);
    // currentIndexChanged also fires when code sets the index. stepLine relies on that to redraw,
    // while openFile and refuseInput block it as they refill the choosers.
    connect(lines_, &QComboBox::currentIndexChanged, this, [this] { showLine(); });
    connect(measured_, &QComboBox::currentIndexChanged, this, [this] { showLine(); });

    auto* inputBox = new QGroupBox(QStringLiteral("Input and low-pass"), side);
    buildInputBox(inputBox);
    sideLayout->addWidget(inputBox);

    auto* chainBox = new QGroupBox(QStringLiteral("After the plug-in"), side);
    buildChainBox(chainBox);
    sideLayout->addWidget(chainBox);
    sideLayout->addStretch(1);
    sideScroll_->setWidget(side);
    // The side is never squeezed narrower than what it holds.
    sideScroll_->setMinimumWidth(side->sizeHint().width() + 24);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    messages_ = new MessageBar(right);
    connect(messages_, &MessageBar::remedyChosen, this, &MainWindow::applyRemedy);
    rightLayout->addWidget(messages_);
    plot_ = new PlotView(right);
    rightLayout->addWidget(plot_, 1);
    readout_ = new QLabel(right);
    readout_->setObjectName(QStringLiteral("readout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rightLayout->addWidget(readout_);
    connect(plot_, &PlotView::readout, readout_, &QLabel::setText);
    splitter->addWidget(sideScroll_);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    // Screen order: the column to filter, then its line.
    QWidget::setTabOrder(column_, lines_);
    QWidget::setTabOrder(lines_, measured_);

    auto* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open..."), this, &MainWindow::openDialog);
    open->setShortcut(QKeySequence::Open);
    QAction* save = file->addAction(QStringLiteral("&Save result..."), this, &MainWindow::saveResultDialog);
    save->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("Save &plot..."), this, &MainWindow::savePlotDialog);
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), this, &QWidget::close)->setShortcut(QKeySequence::Quit);
    QToolBar* tools = addToolBar(QStringLiteral("Filter"));
    tools->setObjectName(QStringLiteral("tools"));
    tools->addAction(open);
    tools->addAction(save);
    QAction* filter = tools->addAction(QStringLiteral("&Filter"), this, &MainWindow::refilter);
    filter->setObjectName(QStringLiteral("filterAction"));
    filter->setShortcut(QKeySequence(Qt::Key_F5));
    filter->setToolTip(QStringLiteral("Filter again with the panel's settings (F5, or Return in a field)"));
    QAction* reset = tools->addAction(QStringLiteral("Whole line"), plot_, &PlotView::resetZoom);
    reset->setObjectName(QStringLiteral("resetZoomAction"));
    reset->setToolTip(QStringLiteral("Show the whole line again (Home in the plot, or a double click)"));
    // Through the lines from anywhere in the window.
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    connect(previous, &QAction::triggered, this, [this] { stepLine(-1); });
    auto* next = new QAction(this);
    next->setShortcut(QKeySequence(Qt::Key_PageDown));
    connect(next, &QAction::triggered, this, [this] { stepLine(1); });
    addAction(previous);
    addAction(next);
    // The plug-in shows and hides its own panel (ShowProperties); the view
    // follows the window state.
    QAction* showPanel = menuBar()->addMenu(QStringLiteral("&View"))->addAction(QStringLiteral("&Properties panel"));
    showPanel->setObjectName(QStringLiteral("showPanelAction"));
    showPanel->setCheckable(true);
    showPanel->setChecked(true);
    // Connected after setChecked, so that setting the starting state does not call showProperties
    // a second time.
    connect(showPanel, &QAction::toggled, this, [this](bool on) { host_->showProperties(on); });

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // However long the summary, it never widens the window.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(summary_, 1);
    summary_->setText(QStringLiteral("Open a profile (CSV) to filter it."));

    // Restored before a file is opened: openFile looks for the remembered column, and the first
    // run should already have the stored chain and low-pass.
    restoreSettings();
    if (!profileProblem_.empty()) messages_->addDiagnostic({Severity::Warning, profileProblem_, Remedy::None});
    if (!options.input.empty()) openFile(qs(options.input));
}

// Both views are child widgets, which Qt would delete only in the base class's destructor, after
// host_ and the other members have gone. They are deleted here by hand instead, the readings first
// because they hold a pointer to the view.
MainWindow::~MainWindow()
{
    // The panel's view goes before the framework's windows do.
    delete readings_;
    readings_ = nullptr;
    delete panelView_;
    panelView_ = nullptr;
    // From here the host can no longer call prompts_, whose callbacks use the view just deleted.
    host_->usePromptHandler(nullptr);
}

// Builds the settings that apply before the plug-in. The low-pass is part of a run and only
// filters again; resampling, the longest gap and the gap rule shape the survey as it is read, so
// they read the file again.
void MainWindow::buildInputBox(QWidget* box)
{
    auto* form = new QFormLayout(box);
    lowPass_ = new QComboBox(box);
    lowPass_->setObjectName(QStringLiteral("lowPassChooser"));
    lowPass_->setEditable(true);
    lowPass_->addItems({QStringLiteral("off"), QStringLiteral("auto"), QStringLiteral("auto-survey")});
    lowPass_->setToolTip(QStringLiteral("off; auto: each line's cut-off from its own spectrum; auto-survey: one for "
                                        "the survey; or a cut-off wavelength in the coordinates' unit"));
    form->addRow(QStringLiteral("Lo&w-pass:"), lowPass_);
    connect(lowPass_, &QComboBox::activated, this, [this] { refilter(); });
    // activated serves a choice from the list, editingFinished a wavelength typed into the box.
    // Neither is sent when code sets the text, so code that does so has to call refilter itself.
    connect(lowPass_->lineEdit(), &QLineEdit::editingFinished, this, [this] { refilter(); });
    resample_ = new QCheckBox(QStringLiteral("Re&sample irregular lines to their mean interval"), box);
    resample_->setObjectName(QStringLiteral("resampleBox"));
    form->addRow(resample_);
    // toggled is sent for a change made by code too, which is why applyRemedy only has to check
    // the box.
    connect(resample_, &QCheckBox::toggled, this, [this] { reopen(); });
    auto* gapRow = new QHBoxLayout;
    maxGap_ = new QSpinBox(box);
    maxGap_->setObjectName(QStringLiteral("maxGapBox"));
    maxGap_->setRange(0, 1000000);
    maxGap_->setValue(kStartMaxGap);
    maxGap_->setSuffix(QStringLiteral(" samples"));
    maxGap_->setToolTip(QStringLiteral("The most missing values in a row that are filled for the transform"));
    gapRule_ = new QComboBox(box);
    gapRule_->setObjectName(QStringLiteral("gapRuleChooser"));
    // The order counts: openFile takes index 1 as splitting, and applyRemedy selects it by that
    // number.
    gapRule_->addItems({QStringLiteral("longer: refuse the line"), QStringLiteral("longer: split the line there")});
    gapRule_->setAccessibleName(QStringLiteral("a longer gap"));
    gapRow->addWidget(maxGap_);
    gapRow->addWidget(gapRule_, 1);
    auto* gapLabel = new QLabel(QStringLiteral("Ma&x gap:"), box);
    gapLabel->setBuddy(maxGap_);
    form->addRow(gapLabel, gapRow);
    // Read again only for another rule: leaving the box changes nothing.
    connect(maxGap_, &QSpinBox::editingFinished, this, [this] {
        if (maxGap_->value() != readMaxGap_) reopen();
    });
    connect(gapRule_, &QComboBox::activated, this, [this] { reopen(); });
}

// Builds the editor for the transforms applied after the plug-in. The buttons change chain_ and
// then call chainChanged, which rebuilds the list and filters again; the list itself is never
// edited directly.
void MainWindow::buildChainBox(QWidget* box)
{
    auto* layout = new QVBoxLayout(box);
    chainList_ = new QListWidget(box);
    chainList_->setObjectName(QStringLiteral("chain"));
    chainList_->setMaximumHeight(90);
    layout->addWidget(chainList_);
    auto* row = new QHBoxLayout;
    stepType_ = new QComboBox(box);
    for (const std::string& t : chainTypes()) stepType_->addItem(qs(t));
    stepType_->setAccessibleName(QStringLiteral("transform"));
    stepValue_ = new QDoubleSpinBox(box);
    stepValue_->setRange(-1e9, 1e9);
    stepValue_->setDecimals(3);
    stepValue_->setValue(2000.0);
    stepValue_->setAccessibleName(QStringLiteral("cut-off wavelength, height (m) or derivative order"));
    stepValue_->setToolTip(stepValue_->accessibleName());
    stepOrder_ = new QDoubleSpinBox(box);
    stepOrder_->setRange(0.0, 64.0);
    stepOrder_->setValue(4.0);
    stepOrder_->setPrefix(QStringLiteral("order "));
    stepOrder_->setAccessibleName(QStringLiteral("Butterworth order"));
    row->addWidget(stepType_, 1);
    row->addWidget(stepValue_);
    row->addWidget(stepOrder_);
    layout->addLayout(row);
    // A new type replaces the value with a start value that suits it, because the same box holds a
    // wavelength, a height or a derivative order: 2000 for lowpass and highpass, 100 for
    // continuation, 1 for the rest. What was entered for the former type is lost. The order is
    // disabled for types other than the two Butterworth ones, but is still stored with the step.
    connect(stepType_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        const bool butterworth = t == QLatin1String("lowpass") || t == QLatin1String("highpass");
        stepOrder_->setEnabled(butterworth);
        if (t == QLatin1String("continuation"))
            stepValue_->setValue(100.0);
        else if (butterworth)
            stepValue_->setValue(2000.0);
        else
            stepValue_->setValue(1.0);
    });
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("&Add"), box);
    auto* remove = new QPushButton(QStringLiteral("&Remove"), box);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] {
        chain_.push_back(ChainStep{stepType_->currentText().toStdString(), stepValue_->value(), stepOrder_->value()});
        chainChanged();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Without a selected row the last step goes: with three steps that is index 2. An empty
        // list gives -1, which the next line turns away.
        const int at = chainList_->currentRow() >= 0 ? chainList_->currentRow() : chainList_->count() - 1;
        if (at < 0 || at >= static_cast<int>(chain_.size())) return;
        chain_.erase(chain_.begin() + at);
        chainChanged();
    });
}

void MainWindow::setChain(std::vector<ChainStep> chain)
{
    chain_ = std::move(chain);
    chainChanged();
}

// Rebuilds the whole list, so that row n of it is chain_[n]; removing a step relies on that.
// Without an open file refilter returns at once.
void MainWindow::chainChanged()
{
    chainList_->clear();
    for (const ChainStep& s : chain_) chainList_->addItem(qs(describeStep(s)));
    refilter();
}

// Reads the same file under the present rules and keeps its column. After a failed read there is
// no input_ to name one, and the empty name lets openFile try the remembered column.
void MainWindow::reopen()
{
    if (!inputPath_.isEmpty()) openFile(inputPath_, input_ ? qs(input_->valueName) : QString());
}

// Empties the choosers and the plot after a failed read, so that nothing of the former file stays
// on view. openFile has already reset input_, which keeps refilter, showLine and saveResult from
// working on it. Returns false for openFile to hand on.
bool MainWindow::refuseInput(const QString& path, const Diagnostic& failure)
{
    messages_->clearDiagnostics();
    messages_->addDiagnostic(failure);
    const QSignalBlocker blockLines(lines_), blockMeasured(measured_), blockColumn(column_);
    lines_->clear();
    measured_->clear();
    column_->clear();
    plot_->setData(PlotData{});
    summary_->setText(QStringLiteral("'%1' could not be read: see the message above the plot.").arg(path));
    return false;
}

// Reads a file, fills the choosers from it and runs the filter. An explicit column must read or
// the file is refused; with an empty one the remembered column is tried first, then the reader's
// own choice.
bool MainWindow::openFile(const QString& path, const QString& column)
{
    // The line shown stays where the file is the same (another column).
    const QString keepLine = path == inputPath_ && input_ ? lines_->currentText() : QString();
    inputPath_ = path;
    setWindowTitle(QStringLiteral("Brisandel - %1").arg(QFileInfo(path).fileName()));
    lastFolder_ = QFileInfo(path).absolutePath();
    // Everything derived from the former survey goes before the read, so that a failure leaves no
    // old result behind. The cached columns belong to that survey as well, and a column of the
    // same name in the new file would otherwise show the old values.
    input_.reset();
    run_ = FilterRun{};
    measuredCache_.clear();
    measuredReads_ = 0;
    try {
        InputOptions in;
        in.path = path.toStdString();
        in.column = column.toStdString();
        in.firstCandidate = true;  // the column chooser shows the others
        in.geometry.resample = resample_->isChecked();
        in.maxGap = static_cast<std::size_t>(maxGap_->value());
        // Kept apart from the box, whose value may change later without the file having been read
        // again.
        readMaxGap_ = maxGap_->value();
        in.onLongGap = gapRule_->currentIndex() == 1 ? LongGapPolicy::Split : LongGapPolicy::Fail;
        if (column.isEmpty() && !rememberedColumn_.isEmpty()) {
            // The remembered column where this file has it.
            in.column = rememberedColumn_.toStdString();
            try {
                input_ = readSurvey(in, options_.threads);
            } catch (const InputError&) {
                // Any InputError leads here, not just a column the file lacks. If the file itself
                // is at fault, the second read below fails as well, and its error is the one
                // shown.
                in.column.clear();
            }
        }
        if (!input_) input_ = readSurvey(in, options_.threads);
        inputOptions_ = in;
    } catch (const InputError& e) {
        // The remedy is the library's word on its error, not its wording.
        return refuseInput(path, inputFailure(e.what(), e.remedy()));
    } catch (const std::exception& e) {
        return refuseInput(path, inputFailure(e.what()));
    }
    // The blockers hold until the function returns. Without them each clear and the first item
    // added would redraw the plot with choosers only half filled; refilter at the end draws once
    // instead.
    const QSignalBlocker blockLines(lines_), blockMeasured(measured_), blockColumn(column_);
    column_->clear();
    for (const std::string& c : input_->columns) column_->addItem(qs(c));
    column_->setCurrentText(qs(input_->valueName));
    lines_->clear();
    for (const ShownLine& l : input_->lines)
        lines_->addItem(l.line.name.empty() ? QStringLiteral("(one line)") : qs(l.line.name));
    // Where the former line is not found, the first one is shown, since a combo box selects its
    // first item as it is filled.
    if (const int at = lines_->findText(keepLine); !keepLine.isEmpty() && at >= 0) lines_->setCurrentIndex(at);
    const QString keepMeasured = measured_->currentText();
    measured_->clear();
    measured_->addItem(QStringLiteral("(none)"));
    const std::vector<std::string> candidates = measuredCandidates(*input_);
    for (const std::string& c : candidates) measured_->addItem(qs(c));
    const std::string chosen = defaultMeasured(candidates);
    // Index 0 is "(none)", so only a real column found again is carried over, and only for the
    // same file. Otherwise defaultMeasured decides, and an empty answer leaves "(none)".
    if (!keepLine.isEmpty() && measured_->findText(keepMeasured) > 0)
        measured_->setCurrentText(keepMeasured);
    else if (!chosen.empty())
        measured_->setCurrentText(qs(chosen));
    refilter();
    // True means that the file was read; the run may still have been refused, which the message
    // bar tells.
    return true;
}

// The panel's settings as texts, the edits in exchange order and then the type. They are compared
// as text, so "2.0" in place of "2" counts as a change until the next run.
std::vector<std::string> MainWindow::panelState() const
{
    std::vector<std::string> state;
    for (int id : kExchangeOrder) state.push_back(host_->fieldText(id));
    state.push_back(host_->fieldText(IDC_MAG_TYPE));
    return state;
}

// An empty applied_ means that no run has been started yet.
bool MainWindow::panelApplied() const { return !applied_.empty() && applied_ == panelState(); }

// fieldChanged can arrive while the window is still being built or before a file is open; then
// there is no run for the title to speak of.
void MainWindow::updateAppliedMark()
{
    if (!panelBox_ || !input_) return;
    const QString name = qs(host_->filterName());
    panelBox_->setTitle(panelApplied() ? name : name + QStringLiteral(" (not applied: Return, Tab or F5)"));
}

// Uses the low-pass of the last run, not the text now in the box. It therefore has to be asked
// after refilter for the name to match the values.
std::string MainWindow::resultColumn() const { return outputColumn(chain_) + lowPassSuffix(lowPassRequest_); }

// Filters the whole survey, not just the line shown, so that changing lines needs no new run. The
// outcome is either a complete run_ or an empty one, and both ways end with the title mark and the
// plot brought up to date. Only one run is under way at a time.
void MainWindow::refilter()
{
    if (!input_) return;
    // A prompt's own event loop may ask again while a run is under way.
    if (running_) {
        pending_ = true;
        return;
    }
    running_ = true;
    messages_->clearDiagnostics();
    if (!profileProblem_.empty()) messages_->addDiagnostic({Severity::Warning, profileProblem_, Remedy::None});
    // Taken before the run, so that settings which are refused also count as applied. saveResult
    // then reports the refusal instead of trying the same settings again.
    applied_ = panelState();
    // An empty run_ is the sign of failure that the other methods look for: showLine draws no
    // result and saveResult declines. running_ is cleared in here, because the callers return
    // straight afterwards.
    auto fail = [&](const Diagnostic& d) {
        run_ = FilterRun{};
        ++runs_;
        messages_->addDiagnostic(d);
        summary_->setText(QStringLiteral("Not filtered: see the message above the plot."));
        running_ = false;
        updateAppliedMark();
        showLine();
    };
    // As the command line refuses such settings, the window neither filters
    // nor saves with them.
    const std::vector<Diagnostic> refused = refusals(*host_);
    if (!refused.empty()) {
        // The first refusal is added last, through fail. Three refusals A, B, C go in as B, C, A,
        // and saveResult quotes the last diagnostic, which is then A.
        for (std::size_t i = 1; i < refused.size(); ++i) messages_->addDiagnostic(refused[i]);
        fail(refused.front());
        return;
    }
    try {
        const std::string text = lowPass_->currentText().trimmed().toStdString();
        // An empty box means the same as "off". A text that parseLowPass rejects with an exception
        // ends in the catch below, like a failure of the run itself.
        lowPassRequest_ = text.empty() || text == "off" ? LowPassRequest{} : parseLowPass(text, "low-pass");
        run_ = filterSurvey(*host_, *input_, inputOptions_, chain_, lowPassRequest_, options_.threads);
        ++runs_;
        // The panel's texts after the run: a prompt during it may have put a
        // field back.
        applied_ = panelState();
        summary_->setText(qs(runSummary(*host_, sources_, *input_, run_, chain_)) +
                          (run_.surveyCutoff
                               ? QStringLiteral("; low-pass at %1").arg(qs(formatNumber(*run_.surveyCutoff)))
                               : QString()));
        summary_->setToolTip(summary_->text());
        // The texts as typed: the panel shows its own reading after a run.
        std::vector<std::pair<int, std::string>> typed;
        for (int id : kExchangeOrder)
            if (readings_->marked(id)) typed.emplace_back(id, readings_->typedText(id));
        for (const Diagnostic& d : groupingNotes(typed)) messages_->addDiagnostic(d);
        for (const Diagnostic& d : gainWarnings(run_.largestGain, lowPassRequest_.mode != LowPassRequest::Mode::Off))
            messages_->addDiagnostic(d);
        for (const Diagnostic& d : startValueWarnings(*host_, sources_)) messages_->addDiagnostic(d);
        // readMaxGap_ is the limit the survey was read with; the box may show another by now.
        for (const Diagnostic& d : runNotes(*input_, run_.values, readMaxGap_)) messages_->addDiagnostic(d);
        // What the library said of the run: each line's cut-off, the survey's.
        for (const Diagnostic& d : libraryNotes(run_.said)) messages_->addDiagnostic(d);
    } catch (const std::exception& e) {
        fail({Severity::Refusal, windowText(e.what()), Remedy::None});
        return;
    }
    running_ = false;
    updateAppliedMark();
    showLine();
    // However many requests came in meanwhile, one further run answers them all, since it takes
    // the settings as they then stand. It is queued so that this call returns first.
    if (pending_) {
        pending_ = false;
        QTimer::singleShot(0, this, &MainWindow::refilter);
    }
}

// Reads a column on first use and keeps it until another file is opened, so that stepping through
// the lines does not read it again. It serves the coordinates as well as the measured values.
// showLine holds one returned pointer while it asks for the next column, so the cache must not
// move its values when it grows. Needs an open input_; a read that throws leaves nothing in the
// cache.
const std::vector<double>* MainWindow::measuredValues(const std::string& name)
{
    auto it = measuredCache_.find(name);
    if (it == measuredCache_.end()) {
        ++measuredReads_;
        it = measuredCache_.emplace(name, input_->column(name)).first;
    }
    return &it->second;
}

// Stops at both ends instead of going round: with five lines, one step on from index 4 gives 5 and
// nothing happens. Setting the index is what redraws the plot.
void MainWindow::stepLine(int by)
{
    const int at = lines_->currentIndex() + by;
    if (at >= 0 && at < lines_->count()) lines_->setCurrentIndex(at);
}

// Draws the chosen line from the survey and the run already held, without filtering. Without a
// result the input is still drawn and the result's values are NaN, so the plot keeps its two
// parts.
void MainWindow::showLine()
{
    if (!input_) return;
    // A chooser without a selection gives -1, which is taken as the first line.
    const int index = std::max(0, lines_->currentIndex());
    if (index >= static_cast<int>(input_->lines.size())) return;
    // A complete run has one value for each row of the survey; a refused one is empty and differs
    // in size.
    const bool haveResult = run_.values.size() == input_->rows;
    const ShownLine& shown = input_->lines[static_cast<std::size_t>(index)];
    const SurveyLine& line = shown.line;
    PlotData d;
    d.title = QStringLiteral("Brisandel pseudo-magnetic filter") +
              (line.name.empty() ? QString() : QStringLiteral(": line ") + qs(line.name));
    d.distanceKm = distancesKm(line);
    const QString unit = qs(chainUnit(chain_));
    d.top.yLabel = qs(input_->valueName) + QStringLiteral(" (mGal)");
    d.bottom.yLabel = QStringLiteral("pseudo-magnetic anomaly (%1)").arg(unit);
    PlotSeries in{{}, qs(input_->valueName), QColor(30, 90, 180), false, 0, QStringLiteral("mGal")};
    PlotSeries out{{}, qs(resultColumn()), QColor(220, 80, 40), false, 0, unit};
    in.values.reserve(line.rows.size());
    out.values.reserve(line.rows.size());
    const bool haveXY = !input_->xName.empty() && !input_->yName.empty();
    std::vector<double> const* xs = nullptr;
    std::vector<double> const* ys = nullptr;
    if (haveXY) {
        xs = measuredValues(input_->xName);
        ys = measuredValues(input_->yName);
    }
    for (std::uint32_t k : line.rows) {
        // line.rows counts from the line's first row, while the run and the cached columns cover
        // the whole survey. With firstRow 100 and k 3, the input is shown.values[3] and the result
        // run_.values[103].
        const std::size_t r = shown.firstRow + k;
        in.values.push_back(shown.values[k]);
        out.values.push_back(haveResult ? run_.values[r] : std::nan(""));
        if (xs && ys) {
            d.x.push_back((*xs)[r]);
            d.y.push_back((*ys)[r]);
        }
    }
    d.top.series.push_back(std::move(in));
    d.bottom.series.push_back(std::move(out));
    if (measured_->currentIndex() > 0) {
        // A measured column that cannot be read costs only its own curve: the status bar tells why
        // for five seconds, and the rest is drawn.
        try {
            const std::vector<double>& m = *measuredValues(measured_->currentText().toStdString());
            // Measured in nT: on an axis of its own beside another unit.
            const int axis = unit == QLatin1String("nT") ? 0 : 1;
            PlotSeries ms{{},
                          measured_->currentText() + QStringLiteral(" (measured)"),
                          QColor(60, 170, 80),
                          true,
                          axis,
                          QStringLiteral("nT")};
            ms.values.reserve(line.rows.size());
            for (std::uint32_t k : line.rows) ms.values.push_back(m[shown.firstRow + k]);
            if (axis == 1) d.bottom.y2Label = measured_->currentText() + QStringLiteral(" (nT)");
            d.bottom.series.push_back(std::move(ms));
        } catch (const std::exception& e) {
            statusBar()->showMessage(qs(e.what()), 5000);
        }
    }
    // The file, the line and the settings, for an exported figure.
    QStringList settings;
    for (int id : {IDC_DENSITY, IDC_SUSCEPTIBILITY}) settings << qs(fieldName(id) + " " + host_->fieldText(id));
    settings << QStringLiteral("field D %1, I %2, F %3 nT")
                    .arg(qs(host_->fieldText(IDC_FIELD_DECLINATION)), qs(host_->fieldText(IDC_FIELD_INCLINATION)),
                         qs(host_->fieldText(IDC_FIELD_INTENSITY)));
    // Induced magnetization lies along the field, so its direction is named only for another type.
    if (host_->fieldText(IDC_MAG_TYPE) != "Induced")
        settings << QStringLiteral("magnetization D %1, I %2")
                        .arg(qs(host_->fieldText(IDC_MAG_DECLINATION)), qs(host_->fieldText(IDC_MAG_INCLINATION)));
    if (lowPassRequest_.mode != LowPassRequest::Mode::Off)
        settings << QStringLiteral("low-pass ") + lowPass_->currentText();
    for (const ChainStep& s : chain_) settings << qs(describeStep(s));
    d.subtitle = QFileInfo(inputPath_).fileName() +
                 (line.name.empty() ? QString() : QStringLiteral(", line ") + qs(line.name)) + QStringLiteral(": ") +
                 settings.join(QStringLiteral("; "));
    plot_->setData(std::move(d), true);
}

QString MainWindow::summary() const { return summary_->text(); }

// Writes the result in three steps: apply pending settings, make sure there is a result for them,
// then run once more with an output path. On failure it returns false and puts the reason in
// error, which may be null.
bool MainWindow::saveResult(const QString& path, QString* error)
{
    // What the panel shows now is what is saved: settings typed since the
    // last run are applied first.
    if (input_ && !panelApplied()) refilter();
    // The refilter above may have been refused, and its reason is then added from the message bar.
    if (!input_ || run_.values.size() != input_->rows) {
        if (error) {
            *error = input_ ? QStringLiteral("nothing to save: the window did not filter")
                            : QStringLiteral("nothing to save: open a profile first");
            if (input_ && !messages_->diagnostics().empty())
                *error += QStringLiteral(" (") + qs(messages_->diagnostics().back().text) + QLatin1Char(')');
        }
        return false;
    }
    // Still possible after the call above, for instance when a run was under way and refilter only
    // noted the request. The values held would then belong to other settings.
    if (!panelApplied()) {
        if (error)
            *error = QStringLiteral("not saved: the panel's settings are not applied (press Return in the field)");
        return false;
    }
    try {
        // The column's name is taken only now, since refilter may have changed the low-pass it
        // contains.
        const std::string out = path.toStdString(), column = resultColumn();
        // Both checks come before the run that writes, so an exception from either ends the save
        // before the output is touched.
        checkNotInput(input_->source, out);
        checkOutputTarget(out);
        // The run once more, written as the command line writes it.
        filterSurvey(*host_, *input_, inputOptions_, chain_, lowPassRequest_, options_.threads, out, column);
    } catch (const std::exception& e) {
        if (error) *error = qs(e.what());
        return false;
    }
    return true;
}

bool MainWindow::savePlot(const QString& path, QString* error) { return plot_->save(path, error); }

// Compares what the profile holds with what the editor was last given, and keeps a warning in
// profileProblem_ when they differ. refilter shows that text with each run until a later check
// finds the location stored and clears it. Without an editor location, the host's own answer
// decides alone.
void MainWindow::checkLocationStored()
{
    // The panel writes the location without telling whether it could.
    const std::array<double, 3> stored = host_->storedLocation();
    const std::optional<std::array<double, 3>> entered = prompts_.lastEditorLocation();
    bool same = host_->locationStored();
    if (same && entered)
        for (std::size_t k = 0; k < 3; ++k) {
            // The editor reduces the longitude to one turn.
            const double d = k == 0 ? std::remainder(stored[k] - (*entered)[k], 360.0) : stored[k] - (*entered)[k];
            // The tolerance grows with the value but is at least 1e-6: 0.00018 for an entered 180,
            // and 1e-6 for 0.5.
            same &= std::abs(d) <= 1e-6 * std::max(1.0, std::abs((*entered)[k]));
        }
    if (same) {
        profileProblem_.clear();
        return;
    }
    CWinApp* app = AfxGetApp();
    CString problem;
    std::string why;
    // The reason is added only where the framework's check of the file finds one; otherwise the
    // message stands without it.
    if (app != nullptr && !app->CheckProfileFile(&problem)) why = std::string(": ") + problem.GetString();
    profileProblem_ = "The location from the IGRF editor could not be stored in the profile '" + options_.profile +
                      "'" + why + "; the next start begins from the location stored before";
}

// With both density and susceptibility unreadable, density is named, as it comes first in the
// exchange. When every text reads, the result is empty.
QString MainWindow::describeNumberPrompt() const
{
    for (int id : kExchangeOrder) {
        const std::string text = host_->fieldText(id);
        if (panelReading(text)) continue;
        return QStringLiteral("%1: '%2' does not read as a number.").arg(qs(fieldName(id)), qs(text));
    }
    return {};
}

// Carries out the remedy chosen in the message bar by working the same controls the user would.
// Setting a combo box from code does not send activated, so the low-pass and the gap rule need
// their refilter or reopen called here; the check box sends toggled and needs no more.
void MainWindow::applyRemedy(Remedy remedy)
{
    switch (remedy) {
    case Remedy::LowPassAuto:
        lowPass_->setCurrentText(QStringLiteral("auto"));
        refilter();
        break;
    case Remedy::OpenIgrf:
        if (auto* igrf = qobject_cast<QPushButton*>(panelView_->control(IDC_IGRF))) igrf->click();
        break;
    case Remedy::Resample: resample_->setChecked(true); break;
    case Remedy::SplitAtGaps:
        gapRule_->setCurrentIndex(1);
        reopen();
        break;
    case Remedy::None: break;
    }
}

// The window's settings lie in the folder of the plug-in's profile, so a profile in another folder
// brings its own settings.
QString MainWindow::settingsPath() const
{
    return QFileInfo(qs(options_.profile)).absoluteDir().filePath(QStringLiteral("desktop.ini"));
}

// Stores the window's place, the last folder, the column, the chain and the low-pass. Resampling,
// the gap settings and the measured column are not among them and start afresh. The keys have to
// match those in restoreSettings.
void MainWindow::saveSettings() const
{
    QSettings s(settingsPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("window/geometry"), saveGeometry());
    s.setValue(QStringLiteral("files/lastFolder"), lastFolder_);
    s.setValue(QStringLiteral("files/column"), rememberedColumn_);
    s.setValue(QStringLiteral("run/chain"), chainText(chain_));
    s.setValue(QStringLiteral("run/lowPass"), lowPass_->currentText());
    s.sync();
}

// Values not stored yet come back empty, which gives an empty chain, while the low-pass falls back
// to "off". Nothing is filtered here: the chain and its list are filled directly, and setting the
// box's text sends neither of the signals that run the filter.
void MainWindow::restoreSettings()
{
    const QSettings s(settingsPath(), QSettings::IniFormat);
    if (const QByteArray g = s.value(QStringLiteral("window/geometry")).toByteArray(); !g.isEmpty()) restoreGeometry(g);
    lastFolder_ = s.value(QStringLiteral("files/lastFolder")).toString();
    rememberedColumn_ = s.value(QStringLiteral("files/column")).toString();
    chain_ = chainOf(s.value(QStringLiteral("run/chain")).toString());
    chainList_->clear();
    for (const ChainStep& step : chain_) chainList_->addItem(qs(describeStep(step)));
    lowPass_->setCurrentText(s.value(QStringLiteral("run/lowPass"), QStringLiteral("off")).toString());
}

// Quit in the menu closes the window too, so both ways out store the settings, while the widgets
// they are read from still exist.
void MainWindow::closeEvent(QCloseEvent* event)
{
    saveSettings();
    QMainWindow::closeEvent(event);
}

// Builds the dialog's filter from the reader's own list of extensions: "csv" and "txt" would give
// "Survey lines (*.csv *.txt)".
QString surveyFileFilter()
{
    QStringList patterns;
    for (const std::string& x : surveyFileExtensions()) patterns << QStringLiteral("*.") + QString::fromStdString(x);
    return QStringLiteral("Survey lines (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

void MainWindow::openDialog()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open a profile"), lastFolder_, surveyFileFilter());
    // No column is passed, so openFile tries the remembered one first.
    if (!path.isEmpty()) openFile(path);
}

void MainWindow::saveResultDialog()
{
    if (!input_) return;
    const QString suggested = qs(defaultOutputPath(input_->source, resultColumn()));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the result"), suggested, QStringLiteral("CSV (*.csv)"));
    QString error;
    // saveResult fills error on each way it returns false, so the box always has a reason to show.
    // A cancelled dialog gives an empty path and ends quietly.
    if (!path.isEmpty() && !saveResult(path, &error)) QMessageBox::warning(this, QStringLiteral("Brisandel"), error);
}

void MainWindow::savePlotDialog()
{
    QString chosen;
    // chosen is filled by the dialog within this same call. That works because plotPathWithSuffix
    // takes it by reference and reads it only once the dialog has closed; a parameter by value
    // could be copied before that.
    const QString path = plotPathWithSuffix(
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the plot"), lastFolder_,
                                     QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"), &chosen),
        chosen);
    QString error;
    if (!path.isEmpty() && !savePlot(path, &error)) QMessageBox::warning(this, QStringLiteral("Brisandel"), error);
}

}  // namespace brisandel::gui
