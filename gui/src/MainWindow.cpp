/*
 * Reads a profile, runs it through the plug-in and a chain of further transforms, and shows or
 * saves the result. openFile fills input_ and the choosers, refilter turns input_ and chain_ into
 * run_ with the panel's settings, and showLine cuts the current line out of both for the plot. A
 * choice in the panel, Return in a field, a changed chain or another gravity column leads to
 * refilter, while another line or measured column just redraws. input_ and run_ are paired row by
 * row, so showLine and saveResult compare their sizes before using them.
 */
#include "MainWindow.h"

#include "DialogView.h"
#include "Errors.h"
#include "PlotView.h"
#include "io/Csv.h"
#include "io/OutputFile.h"

#include <QuorvelControls.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace brisandel::gui {

namespace {

// Reads the bytes as UTF-8; toStdString, used for paths and column names on the way back, writes
// UTF-8 again.
QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The order matters: the host comes first because the panel view is built on its dialog, and the
// input is opened last because filtering writes to the summary label and the plot. Exceptions from
// the host's set-up are not caught here and reach the caller.
MainWindow::MainWindow(const WindowOptions& options, QWidget* parent)
    : QMainWindow(parent), prompts_(this), options_(options)
{
    setObjectName(QStringLiteral("brisandelWindow"));
    setWindowTitle(QStringLiteral("Brisandel"));
    host_ = std::make_unique<PluginHost>(options.plugin, options.profile);
    host_->usePromptHandler(&prompts_);
    // Runs when the plug-in reports changed parameters. The three field values no longer count as
    // typed by the user, which runSummary learns through sources_.
    host_->onParamsChanged([this] {
        ++paramsChanged_;
        // The panel filled the field from the reference field.
        for (int id : {IDC_FIELD_DECLINATION, IDC_FIELD_INCLINATION, IDC_FIELD_INTENSITY}) sources_.typed.erase(id);
        sources_.locationEdited = true;
        // After the panel's handler has finished.
        QTimer::singleShot(0, this, &MainWindow::refilter);
    });
    // The prompt handler and the callback are already in place, so what happens during
    // initialisation can reach them. Both calls precede the DialogView below, which needs a dialog
    // that has its window.
    host_->initialise();
    host_->showProperties(true);

    auto* splitter = new QSplitter(this);
    auto* side = new QWidget(splitter);
    auto* sideLayout = new QVBoxLayout(side);

    auto* panelBox = new QGroupBox(qs(host_->filterName()), side);
    auto* panelLayout = new QVBoxLayout(panelBox);
    panelView_ = new DialogView(host_->panel(), panelBox);
    panelLayout->addWidget(panelView_);
    sideLayout->addWidget(panelBox);
    // Typing is just recorded, without a run for each keystroke; the new value takes effect with
    // Return, F5 or the next other cause of a run.
    connect(panelView_, &DialogView::userTyped, this, [this](int id) { sources_.typed.insert(id); });
    connect(panelView_, &DialogView::userChose, this, [this](int, int) {
        sources_.typeChosen = true;
        // The zero timer lets the signal and the handlers around it return first, so the filter
        // starts from the event loop and not from inside the panel's own event handling.
        QTimer::singleShot(0, this, &MainWindow::refilter);
    });
    // Return in a field runs the filter with what it holds.
    connect(panelView_, &DialogView::returnPressed, this,
            [this](int) { QTimer::singleShot(0, this, &MainWindow::refilter); });

    auto* choose = new QFormLayout;
    lines_ = new QComboBox(side);
    lines_->setObjectName(QStringLiteral("lineChooser"));
    measured_ = new QComboBox(side);
    measured_->setObjectName(QStringLiteral("measuredChooser"));
    column_ = new QComboBox(side);
    column_->setObjectName(QStringLiteral("columnChooser"));
    choose->addRow(QStringLiteral("&Gravity column:"), column_);
    // activated comes from a user's choice and not from setCurrentText, so openFile can set this
    // chooser without calling itself. The same file is read again with the chosen column.
    connect(column_, &QComboBox::activated, this, [this] { openFile(inputPath_, column_->currentText()); });
    choose->addRow(QStringLiteral("&Line:"), lines_);
    choose->addRow(QStringLiteral("&Measured magnetic:"), measured_);
    sideLayout->addLayout(choose);
    // currentIndexChanged also fires when code fills or clears the list, which is why openFile
    // blocks signals while it rebuilds the choosers.
    connect(lines_, &QComboBox::currentIndexChanged, this, [this] { showLine(); });
    connect(measured_, &QComboBox::currentIndexChanged, this, [this] { showLine(); });

    auto* chainBox = new QGroupBox(QStringLiteral("After the plug-in"), side);
    buildChainBox(chainBox);
    sideLayout->addWidget(chainBox);
    sideLayout->addStretch(1);

    plot_ = new PlotView(splitter);
    splitter->addWidget(side);
    splitter->addWidget(plot_);
    // Index 1 is the plot, so it takes the extra width when the window grows and the side column
    // keeps its own.
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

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
    // The plug-in shows and hides its own panel (ShowProperties); the view
    // follows the window state.
    QAction* showPanel = menuBar()->addMenu(QStringLiteral("&View"))->addAction(QStringLiteral("&Properties panel"));
    showPanel->setObjectName(QStringLiteral("showPanelAction"));
    showPanel->setCheckable(true);
    showPanel->setChecked(true);
    // Connected after setChecked, so the initial tick does not call showProperties a second time.
    connect(showPanel, &QAction::toggled, this, [this](bool on) { host_->showProperties(on); });

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // However long the summary, it never widens the window.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(summary_, 1);
    summary_->setText(QStringLiteral("Open a profile (CSV) to filter it."));

    // Needs the finished window: refilter writes to summary_ and showLine to plot_. A file that
    // cannot be read gives a message box, and the window still opens without data.
    if (!options.input.empty()) openFile(qs(options.input));
}

MainWindow::~MainWindow()
{
    // The panel's view goes before the framework's windows do.
    delete panelView_;
    // Left to Qt's parent and child clean-up, the view would be deleted in the base class
    // destructor, after host_ and its dialog were gone.
    panelView_ = nullptr;
    // Members are destroyed in reverse order of declaration, so prompts_ goes before host_.
    // Without this line the host would hold a pointer to a destroyed handler during its own
    // destruction.
    host_->usePromptHandler(nullptr);
}

// Builds the list of steps and the row that composes a new one. The widgets hold just the next
// step's settings; chain_ is the real list, and chainList_ is rebuilt from it after each change.
void MainWindow::buildChainBox(QWidget* box)
{
    auto* layout = new QVBoxLayout(box);
    chainList_ = new QListWidget(box);
    chainList_->setObjectName(QStringLiteral("chain"));
    chainList_->setMaximumHeight(90);
    layout->addWidget(chainList_);
    auto* row = new QHBoxLayout;
    stepType_ = new QComboBox(box);
    // Filled before the signal below is connected, so the first entry does not trigger the handler
    // and the starting values 2000 and order 4 stay as set here.
    for (const std::string& t : chainTypes()) stepType_->addItem(qs(t));
    stepType_->setAccessibleName(QStringLiteral("transform"));
    stepValue_ = new QDoubleSpinBox(box);
    // The range has to be set before the value: a QDoubleSpinBox starts with a maximum of 99.99
    // and would clamp 2000 to it.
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
    connect(stepType_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // The order applies to the two Butterworth types and is greyed out otherwise. The value
        // box is shared by quantities of different kinds, so a change of type replaces its number:
        // lowpass to continuation turns 2000 into 100, and a type outside these three gives 1. A
        // number typed before the type is chosen is therefore lost.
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
        // The order is stored even when its box is disabled, so a step of another type carries a
        // number that does not apply to it.
        chain_.push_back(ChainStep{stepType_->currentText().toStdString(), stepValue_->value(), stepOrder_->value()});
        chainChanged();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Removes the selected step, or the last one when none is selected. With three steps and
        // no selection the index is 2; with an empty list it is -1 and the next line returns.
        const int at = chainList_->currentRow() >= 0 ? chainList_->currentRow() : chainList_->count() - 1;
        if (at < 0 || at >= static_cast<int>(chain_.size())) return;
        chain_.erase(chain_.begin() + at);
        chainChanged();
    });
}

void MainWindow::setChain(std::vector<ChainStep> chain)
{
    // Replaces the whole chain and then takes the same path as the buttons, so list, result and
    // plot follow.
    chain_ = std::move(chain);
    chainChanged();
}

void MainWindow::chainChanged()
{
    // List rows must stay in chain_ order, because Remove uses the row number as an index into
    // chain_. Before a file is open, refilter returns at once and just the list changes.
    chainList_->clear();
    for (const ChainStep& s : chain_) chainList_->addItem(qs(describeStep(s)));
    refilter();
}

bool MainWindow::openFile(const QString& path, const QString& column)
{
    try {
        InputOptions in;
        in.path = path.toStdString();
        in.column = column.toStdString();
        in.firstCandidate = true;  // the column chooser shows the others
        // When prepareInput throws, the assignment does not happen, so the previous input, its
        // result and the title stay in use.
        input_ = prepareInput(in);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("Brisandel"), qs(e.what()));
        return false;
    }
    inputPath_ = path;
    setWindowTitle(QStringLiteral("Brisandel - %1").arg(QFileInfo(path).fileName()));
    // Without the blockers, clearing and filling the lists would call showLine while the new
    // input_ still stands beside the old run_. They last until the function returns, so the
    // drawing comes from refilter's direct call to showLine.
    const QSignalBlocker blockLines(lines_), blockMeasured(measured_), blockColumn(column_);
    column_->clear();
    for (const std::string& c : dataColumns(*input_)) column_->addItem(qs(c));
    column_->setCurrentText(qs(input_->valueName));
    lines_->clear();
    for (const ProfileLine& l : input_->lines)
        lines_->addItem(l.name.empty() ? QStringLiteral("(one line)") : qs(l.name));
    measured_->clear();
    // Entry 0 means no measured curve; showLine relies on this and reads a column just for an
    // index above 0. An empty default below leaves this entry selected.
    measured_->addItem(QStringLiteral("(none)"));
    const std::vector<std::string> candidates = measuredCandidates(*input_);
    for (const std::string& c : candidates) measured_->addItem(qs(c));
    const std::string chosen = defaultMeasured(candidates);
    if (!chosen.empty()) measured_->setCurrentText(qs(chosen));
    // Drops the old file's result, so that if the run fails, its values cannot be plotted or saved
    // against the new rows, even when both files have the same number of them.
    run_ = FilterRun{};
    refilter();
    // True means that the file was read. A failed run is reported by refilter itself and does not
    // change the return value.
    return true;
}

void MainWindow::refilter()
{
    if (!input_) return;
    // A prompt's own event loop may ask again while a run is under way.
    if (running_) {
        pending_ = true;
        return;
    }
    running_ = true;
    try {
        PipelineOptions pipeline;
        pipeline.threads = options_.threads;
        // If the plug-in run throws, run_ keeps its earlier value and runs_ is not counted up.
        run_ = filterThroughPlugin(*host_, *input_, chain_, pipeline);
        ++runs_;
        summary_->setText(qs(runSummary(*host_, sources_, *input_, run_, chain_)));
        summary_->setToolTip(summary_->text());
    } catch (const std::exception& e) {
        // Cleared before the message box, whose event loop can deliver a queued refilter; that one
        // can then start normally.
        running_ = false;
        QMessageBox::warning(this, QStringLiteral("Brisandel"), qs(e.what()));
        return;
    }
    running_ = false;
    showLine();
    // However many requests came in during the run, they make one further run, started from the
    // event loop and not by recursion.
    if (pending_) {
        pending_ = false;
        QTimer::singleShot(0, this, &MainWindow::refilter);
    }
}

void MainWindow::showLine()
{
    if (!input_ || run_.values.size() != input_->values.size()) return;
    // An empty chooser has index -1, which becomes 0 here; the check below then returns when the
    // input has no lines.
    const int index = std::max(0, lines_->currentIndex());
    if (index >= static_cast<int>(input_->lines.size())) return;
    const ProfileLine& line = input_->lines[static_cast<std::size_t>(index)];
    PlotData d;
    d.title = QStringLiteral("Brisandel pseudo-magnetic filter") +
              (line.name.empty() ? QString() : QStringLiteral(": line ") + qs(line.name));
    d.distanceKm = distancesKm(line);
    const QString unit = qs(chainUnit(chain_));
    d.top.yLabel = qs(input_->valueName) + QStringLiteral(" (mGal)");
    d.bottom.yLabel = QStringLiteral("pseudo-magnetic anomaly (%1)").arg(unit);
    PlotSeries in{{}, qs(input_->valueName), QColor(30, 90, 180), false};
    PlotSeries out{{}, qs(outputColumn(chain_)), QColor(200, 60, 30), false};
    // line.rows holds row numbers of the whole file, valid for both value arrays. Rows 40, 41 and
    // 42 become points 0, 1 and 2, which the plot pairs by position with distanceKm.
    for (std::uint32_t r : line.rows) {
        in.values.push_back(input_->values[r]);
        out.values.push_back(run_.values[r]);
    }
    d.top.series.push_back(std::move(in));
    d.bottom.series.push_back(std::move(out));
    if (measured_->currentIndex() > 0) {
        try {
            // The series is added to the panel at the end of the block, so a column that cannot be
            // read leaves the plot with the filtered curve alone and a status message for five
            // seconds.
            const std::vector<double> m = columnValues(*input_, measured_->currentText().toStdString());
            PlotSeries ms{{}, measured_->currentText() + QStringLiteral(" (measured)"), QColor(40, 140, 60), true};
            for (std::uint32_t r : line.rows) ms.values.push_back(m[r]);
            d.bottom.series.push_back(std::move(ms));
        } catch (const std::exception& e) {
            statusBar()->showMessage(qs(e.what()), 5000);
        }
    }
    plot_->setData(std::move(d));
}

QString MainWindow::summary() const { return summary_->text(); }

bool MainWindow::saveResult(const QString& path, QString* error)
{
    if (!input_ || run_.values.size() != input_->values.size()) {
        if (error) *error = QStringLiteral("nothing to save: open a profile first");
        return false;
    }
    try {
        const std::string out = path.toStdString(), column = outputColumn(chain_);
        // The checks can stop the save just by throwing, so they stand before the write; their
        // message reaches the caller through error, which may be null.
        checkNotInput(input_->table.source, out);
        checkOutputTarget(out);
        checkNewColumn(input_->table, column);
        writeCsvWithColumn(input_->table, column, run_.values, out);
    } catch (const std::exception& e) {
        if (error) *error = qs(e.what());
        return false;
    }
    return true;
}

bool MainWindow::savePlot(const QString& path, QString* error) { return plot_->save(path, error); }

void MainWindow::openDialog()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open a profile"), QString(),
                                     QStringLiteral("Survey lines (*.csv *.txt *.gmt *.xyz *.dat);;All files (*)"));
    // A cancelled dialog returns an empty path. No column is passed, so the reader chooses one.
    if (!path.isEmpty()) openFile(path);
}

void MainWindow::saveResultDialog()
{
    if (!input_) return;
    // The suggested name depends on the output column and so changes with the chain.
    const QString suggested = qs(defaultOutputPath(input_->table.source, outputColumn(chain_)));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the result"), suggested, QStringLiteral("CSV (*.csv)"));
    QString error;
    // saveResult shows no message itself, so that callers without a user can use it; the box is
    // raised here.
    if (!path.isEmpty() && !saveResult(path, &error)) QMessageBox::warning(this, QStringLiteral("Brisandel"), error);
}

void MainWindow::savePlotDialog()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the plot"), QString(),
                                                      QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
    QString error;
    if (!path.isEmpty() && !savePlot(path, &error)) QMessageBox::warning(this, QStringLiteral("Brisandel"), error);
}

}  // namespace brisandel::gui
