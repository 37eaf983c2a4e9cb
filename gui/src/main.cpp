// brisandel-gui: the desktop host. `brisandel gui` starts it.
#include "core/Errors.h"
#include "MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// True as soon as one of the three variables is set and not empty; an empty value counts as unset.
// It looks only at the environment, so it cannot tell whether a display really answers.
// QT_QPA_PLATFORM alone is enough, which lets the offscreen platform run.
bool haveDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt would abort without a word a user can act on.
    if (!haveDisplay()) {
        std::fprintf(stderr, "brisandel-gui: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not "
                             "set; QT_QPA_PLATFORM=offscreen runs without one)\n");
        return 1;
    }
    // Qt takes -plugin (and --plugin) for its own plug-ins and removes it
    // from the arguments; ours is taken out before Qt sees it.
    std::optional<std::string> pluginPath;
    // Holds pointers into argv, not copies. QApplication keeps using the count and the array for
    // as long as it lives, so both are locals of main declared before app. The loop starts at 0 to
    // keep the program's name in front.
    std::vector<char*> qtArgs;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // From "--" on, the words are copied unread, so a later "--plugin" is not taken as the
        // option.
        if (a == "--") {
            qtArgs.insert(qtArgs.end(), argv + i, argv + argc);
            break;
        }
        // A later --plugin replaces an earlier one. As the last word, with no path after it, it is
        // left in Qt's list.
        if ((a == "--plugin" || a == "-plugin") && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (a.rfind("--plugin=", 0) == 0) {
            // 9 is the length of "--plugin=": "--plugin=/a/b.so" gives "/a/b.so".
            pluginPath = a.substr(9);
        } else {
            qtArgs.push_back(argv[i]);
        }
    }
    // Counted before the closing null is added, as argc does not count argv's.
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    QApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName(QStringLiteral("brisandel-gui"));
    QApplication::setApplicationVersion(QStringLiteral(BRISANDEL_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Brisandel desktop host: the plug-in's panel, the plot of a line and its result."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Declared so that --help lists it. Its value is not read from the parser, since the loop
    // above has already taken it out.
    const QCommandLineOption plugin(QStringLiteral("plugin"), QStringLiteral("the plug-in module [beside the program]"),
                                    QStringLiteral("PATH"));
    const QCommandLineOption profile(QStringLiteral("profile"),
                                     QStringLiteral("application profile (INI) [the user's configuration folder]"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("threads for the FFTs [the machine's cores, at most 8]"),
                                     QStringLiteral("N"));
    parser.addOption(plugin);
    parser.addOption(profile);
    parser.addOption(threads);
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("profile CSV to open"),
                                 QStringLiteral("[INPUT]"));
    // Ends the program itself for --help, --version or an option it does not know.
    parser.process(app);

    brisandel::gui::WindowOptions options;
    options.plugin = pluginPath ? *pluginPath : brisandel::defaultPluginPath();
    options.profile = parser.isSet(profile) ? parser.value(profile).toStdString() : brisandel::defaultProfilePath();
    // 0 means the number of cores is unknown, and one thread is used then. 16 cores give 8
    // threads; only --threads goes higher.
    const unsigned cores = std::thread::hardware_concurrency();
    options.threads = cores == 0 ? 1 : std::min(cores, 8u);
    if (parser.isSet(threads)) {
        bool ok = false;
        const unsigned n = parser.value(threads).toUInt(&ok);
        if (!ok || n < 1 || n > 256) {
            std::fprintf(stderr, "brisandel-gui: --threads: '%s' is not a count from 1 to 256\n",
                         parser.value(threads).toLocal8Bit().constData());
            return 2;
        }
        options.threads = n;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() > 1) {
        std::fprintf(stderr, "brisandel-gui: one INPUT at most\n");
        return 2;
    }
    if (!inputs.isEmpty()) options.input = inputs.front().toStdString();

    try {
        // Built inside the try so that an InputError from opening the plug-in or the input becomes
        // a message and exit code 2.
        brisandel::gui::MainWindow window(options);
        window.resize(1200, 640);
        window.show();
        return QApplication::exec();
    } catch (const brisandel::InputError& e) {
        std::fprintf(stderr, "brisandel-gui: %s\n", e.what());
        // Started from a desktop, standard error is seen by nobody.
        if (QApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Brisandel"), QString::fromUtf8(e.what()));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisandel-gui: %s\n", e.what());
        return 1;
    }
}
