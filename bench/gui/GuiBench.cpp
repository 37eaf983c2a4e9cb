// gui_bench [LINES] [SAMPLES]: writes a survey of LINES lines of SAMPLES
// samples (200 x 4096 unless given), opens it in the desktop host on the
// offscreen platform, and prints the median and range of the time a line
// change (Page Down: the plot of the next line) and a re-filter (every line
// through the plug-in, then the plot) take.
#include "MainWindow.h"
#include "PlotView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Wall times in seconds over one set of repeats. With a single repeat all three are equal, so main
// prints only the median for the opening.
struct Times {
    double median, lo, hi;
};

// Needs at least one repeat, since the median and both ends are read from the sorted list. An even
// count takes the upper middle value: 40 repeats give t[20], the 21st smallest.
Times timeOf(int repeats, const std::function<void()>& work)
{
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        // Inside the timed span, so events that the work leaves queued count towards its time.
        QApplication::processEvents();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.front(), t.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plug-in when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORA_DATE", "2024-06-01");
    const int lines = argc > 1 ? std::atoi(argv[1]) : 200;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 4096;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("survey.csv"));
    {
        // The inner scope ends before the window opens the survey, so the file is flushed and
        // closed by then.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("line,x,y,gravity_mgal,mag_nt\n");
        std::string row;
        char buf[160];
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < samples; ++i) {
                // d is the offset from the middle sample in units of 40 samples. With 4096
                // samples, i = 2088 gives d = 1: gravity 0.5 + 0.2088 and magnetic 25.
                const double x = 25.0 * i, d = (i - samples / 2) / 40.0;
                std::snprintf(buf, sizeof buf, "%d,%.1f,%.1f,%.6f,%.3f\n", 1000 + l, x, 100.0 * l,
                              1.0 / (1.0 + d * d) + 1e-4 * i, 50.0 * d / (1.0 + d * d));
                row += buf;
            }
        f.write(row.data(), static_cast<qint64>(row.size()));
    }
    brisandel::gui::WindowOptions o;
    o.plugin = BRISANDEL_PLUGIN;
    o.profile = dir.filePath(QStringLiteral("config/profile.ini")).toStdString();
    o.threads = 4;
    brisandel::gui::MainWindow window(o);
    window.resize(1200, 640);
    window.show();
    const Times open = timeOf(1, [&] { window.openFile(path); });
    QComboBox* chooser = window.lineChooser();
    int at = 0;
    const Times change = timeOf(40, [&] {
        // Wraps after the last line. In a survey of one line the index stays 0, so only the
        // repaint is timed.
        at = (at + 1) % chooser->count();
        chooser->setCurrentIndex(at);
        // repaint() draws at once, where update() would only queue a paint event.
        window.plotView()->repaint();
    });
    const Times refilter = timeOf(5, [&] {
        window.refilter();
        window.plotView()->repaint();
    });
    std::printf("survey of %d lines x %d samples (%d threads)\n", lines, samples, o.threads);
    std::printf("open and filter:  %.3f s\n", open.median);
    std::printf("line change:      %.4f s median (%.4f to %.4f, %d changes)\n", change.median, change.lo, change.hi,
                40);
    std::printf("re-filter:        %.3f s median (%.3f to %.3f, 5 runs)\n", refilter.median, refilter.lo, refilter.hi);
    std::printf("measured channel read %d times (with x and y)\n", window.measuredReads());
    return 0;
}
