// The desktop host's window: the plug-in's panel as its template lays it
// out (with the value the panel takes from each field beside it), the plot
// of the current line with the run's messages above it, the line and column
// choosers, the input rules and the low-pass, the chain of transforms after
// the plug-in's, Open and Save, and the run's summary in the status bar.
#pragma once

#include "DesktopRun.h"
#include "Diagnostics.h"
#include "core/LowPass.h"
#include "Prompts.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QAction;
class QScrollArea;
class QSpinBox;

namespace brisandel::gui {

class DialogView;
class FieldReadings;
class MessageBar;
class PlotView;

struct WindowOptions {
    std::string plugin;   // the module to load
    std::string profile;  // the application profile (INI)
    unsigned threads = 1;
    std::string input;  // opened at the start when not empty
};

// A plot's file name as the save dialog returns it, with the chosen
// filter's extension added where it has none ("PNG image (*.png)").
QString plotPathWithSuffix(const QString& path, const QString& chosenFilter);

// The open dialog's filter: the files of every format the library reads
// (its format registry), then all files.
QString surveyFileFilter();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Loads the module and makes its panel; throws InputError as the
    // command-line host does when the module cannot be used.
    explicit MainWindow(const WindowOptions& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reads a profile file and filters it (the column to filter: empty for
    // the remembered column where the file has it, else the command-line
    // host's choice); false when it cannot be read, the reason in the
    // message bar.
    bool openFile(const QString& path, const QString& column = {});
    // The output in the command-line host's format, and the plot (.png, .svg).
    // A result is saved only from the settings the panel shows.
    bool saveResult(const QString& path, QString* error = nullptr);
    bool savePlot(const QString& path, QString* error = nullptr);

    DialogView* panelView() const { return panelView_; }
    FieldReadings* readings() const { return readings_; }
    PlotView* plotView() const { return plot_; }
    MessageBar* messageBar() const { return messages_; }
    PluginHost& host() { return *host_; }
    QComboBox* lineChooser() const { return lines_; }
    QComboBox* columnChooser() const { return column_; }
    QComboBox* measuredChooser() const { return measured_; }
    QComboBox* lowPassChooser() const { return lowPass_; }
    QCheckBox* resampleBox() const { return resample_; }
    QSpinBox* maxGapBox() const { return maxGap_; }
    QComboBox* gapRuleChooser() const { return gapRule_; }
    const FilterRun& lastRun() const { return run_; }
    int runCount() const { return runs_; }
    int paramsChangedCount() const { return paramsChanged_; }
    // Column reads of the measured channel since the file was opened.
    int measuredReads() const { return measuredReads_; }
    QString summary() const;
    const std::vector<ChainStep>& chain() const { return chain_; }
    void setChain(std::vector<ChainStep> chain);
    // Whether the panel shows settings the last run did not use.
    bool panelApplied() const;
    // The remembered window settings (QSettings beside the profile).
    QString settingsPath() const;
    void saveSettings() const;
    void restoreSettings();
    // Does what a remedy's button in the message bar does.
    void applyRemedy(Remedy remedy);

public slots:
    // Filters every line again through the plug-in and redraws.
    void refilter();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A file that could not be read: the failure in the message bar, the
    // views emptied; false.
    bool refuseInput(const QString& path, const Diagnostic& failure);
    void buildChainBox(QWidget* box);
    void buildInputBox(QWidget* box);
    void showLine();
    void stepLine(int by);
    void openDialog();
    void saveResultDialog();
    void savePlotDialog();
    void chainChanged();
    void reopen();
    void updateAppliedMark();
    void checkLocationStored();
    std::vector<std::string> panelState() const;
    std::string resultColumn() const;
    QString describeNumberPrompt() const;
    const std::vector<double>* measuredValues(const std::string& name);

    std::unique_ptr<PluginHost> host_;
    QtPrompts prompts_;
    WindowOptions options_;
    std::optional<ShownSurvey> input_;
    InputOptions inputOptions_;  // what input_ was read with
    QString inputPath_;
    std::vector<ChainStep> chain_;
    FilterRun run_;
    SettingSources sources_;
    LowPassRequest lowPassRequest_;
    // The panel's texts (and choice) when the last run read them.
    std::vector<std::string> applied_;
    std::map<std::string, std::vector<double>> measuredCache_;
    QString rememberedColumn_;
    QString lastFolder_;
    std::string profileProblem_;
    bool running_ = false;
    bool pending_ = false;
    int runs_ = 0;
    int paramsChanged_ = 0;
    int measuredReads_ = 0;
    int readMaxGap_ = -1;  // the gap rule the input was read with

    QScrollArea* sideScroll_ = nullptr;
    QGroupBox* panelBox_ = nullptr;
    DialogView* panelView_ = nullptr;
    FieldReadings* readings_ = nullptr;
    PlotView* plot_ = nullptr;
    MessageBar* messages_ = nullptr;
    QLabel* readout_ = nullptr;
    QComboBox* lines_ = nullptr;
    QComboBox* column_ = nullptr;
    QComboBox* measured_ = nullptr;
    QComboBox* lowPass_ = nullptr;
    QCheckBox* resample_ = nullptr;
    QSpinBox* maxGap_ = nullptr;
    QComboBox* gapRule_ = nullptr;
    QListWidget* chainList_ = nullptr;
    QComboBox* stepType_ = nullptr;
    QDoubleSpinBox* stepValue_ = nullptr;
    QDoubleSpinBox* stepOrder_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace brisandel::gui
