// The desktop host's window: the plug-in's panel as its template lays it
// out, the plot of the current line, the line and measured-column choosers,
// the chain of transforms after the plug-in's, Open and Save, and the run's
// summary in the status bar.
#pragma once

#include "DesktopRun.h"
#include "Prompts.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QAction;

namespace brisandel::gui {

class DialogView;
class PlotView;

struct WindowOptions {
    std::string plugin;   // the module to load
    std::string profile;  // the application profile (INI)
    unsigned threads = 1;
    std::string input;  // opened at the start when not empty
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Loads the module and makes its panel; throws InputError as the
    // command-line host does when the module cannot be used.
    explicit MainWindow(const WindowOptions& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reads a profile file and filters it (the column to filter: empty for
    // the command-line host's choice); false, with a message box, when it
    // cannot be read.
    bool openFile(const QString& path, const QString& column = {});
    // The output in the command-line host's format, and the plot (.png, .svg).
    bool saveResult(const QString& path, QString* error = nullptr);
    bool savePlot(const QString& path, QString* error = nullptr);

    DialogView* panelView() const { return panelView_; }
    PlotView* plotView() const { return plot_; }
    PluginHost& host() { return *host_; }
    QComboBox* lineChooser() const { return lines_; }
    QComboBox* columnChooser() const { return column_; }
    QComboBox* measuredChooser() const { return measured_; }
    const FilterRun& lastRun() const { return run_; }
    int runCount() const { return runs_; }
    int paramsChangedCount() const { return paramsChanged_; }
    QString summary() const;
    void setChain(std::vector<ChainStep> chain);

public slots:
    // Filters every line again through the plug-in and redraws.
    void refilter();

private:
    void buildChainBox(QWidget* box);
    void showLine();
    void openDialog();
    void saveResultDialog();
    void savePlotDialog();
    void chainChanged();

    std::unique_ptr<PluginHost> host_;
    QtPrompts prompts_;
    WindowOptions options_;
    std::optional<PreparedInput> input_;
    QString inputPath_;
    std::vector<ChainStep> chain_;
    FilterRun run_;
    SettingSources sources_;
    bool running_ = false;
    bool pending_ = false;
    int runs_ = 0;
    int paramsChanged_ = 0;

    DialogView* panelView_ = nullptr;
    PlotView* plot_ = nullptr;
    QComboBox* lines_ = nullptr;
    QComboBox* column_ = nullptr;
    QComboBox* measured_ = nullptr;
    QListWidget* chainList_ = nullptr;
    QComboBox* stepType_ = nullptr;
    QDoubleSpinBox* stepValue_ = nullptr;
    QDoubleSpinBox* stepOrder_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace brisandel::gui
