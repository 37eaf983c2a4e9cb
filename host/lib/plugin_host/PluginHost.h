// The host side of the plug-in: the application object with its profile,
// the main window, the prompt handler, the module loaded with dlopen and its
// nine exports, and the panel that the user's settings are typed into.
//
// Everything here runs on the thread that made the PluginHost, which is the
// framework's user-interface thread.
#pragma once

#include "FilterExports.h"
#include "core/KernelCall.h"
#include "core/LineInput.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CDialog;
class CPromptHandler;
class CWnd;

namespace brisandel {

// What a user would set in the panel; unset values keep what the panel has.
struct PanelSettings {
    std::optional<int> magType;  // 0 "Induced", 1 "Arbitrary direction"
    std::optional<double> fieldDeclination, fieldInclination, fieldIntensity;
    std::optional<double> magDeclination, magInclination;
    std::optional<double> density, susceptibility;
    bool empty() const;
};

// Where the plug-in is looked for, in order, from the program's own file
// (symbolic links followed): ../lib/brisandel.so in the build tree, the
// program's folder, ../lib/brisandel/brisandel.so where it is installed.
std::vector<std::string> pluginSearchPaths();
// The first of those that exists; the first of them when none does.
std::string defaultPluginPath();
// The first of those that exists; throws InputError naming every place
// looked in when none does (a program copied away from its plug-in).
std::string findPlugin();
// $XDG_CONFIG_HOME/brisandel/profile.ini, else ~/.config/brisandel/profile.ini.
std::string defaultProfilePath();

// A number in the user's notation: the shortest C text that reads back as
// the same double, with the user's decimal separator for the point.
std::string userNotation(double value);

class PluginHost {
public:
    // Makes the application object (profile at profilePath), the main window
    // and the prompt handler, and loads the module; throws InputError naming
    // the module or the missing export.
    PluginHost(const std::string& pluginPath, const std::string& profilePath);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Initialise once: the panel is made under the main window and reads its
    // location from the profile.
    void initialise();

    // Clicks "IGRF" and answers the reference-field editor with this
    // location (longitude and latitude in degrees, altitude in metres); the
    // panel takes the field and stores the location in the profile.
    void setIgrfLocation(double longitude, double latitude, double altitude);

    // The location the panel reads from the profile (longitude, latitude,
    // altitude), read as the panel reads it; 0 for what is not stored.
    std::array<double, 3> storedLocation() const;

    // Types the settings into the panel as a user would.
    void typeSettings(const PanelSettings& settings);

    void dataLoaded(double sampleInterval);
    // The module's pseudo-magnetic filter, in place; it divides by n itself.
    void runFilter(SpectrumBin* bins, std::int32_t n, double lineAzimuth);

    // What the panel shows in a field, as a user would read it.
    std::string fieldText(int id) const;
    // The number a field shows, read in the user's notation.
    std::optional<double> fieldValue(int id) const;
    // Whether the profile holds a reference-field location at all (else the
    // panel starts from 0, 0, 0).
    bool locationStored() const;
    std::string filterName() const;

    // For a host with a person at the screen (the desktop host): its own
    // prompt handler in place of the one that records prompts as failures
    // (null: back to that one), a listener for the panel's change callback,
    // the framework window the panel lives under and the panel itself (null
    // before initialise), and ShowProperties.
    void usePromptHandler(CPromptHandler* handler);
    void onParamsChanged(std::function<void()> listener);
    CWnd* mainWindow();
    CDialog* panel();
    int showProperties(bool show);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    void checkPrompts(const std::string& during);
};

// What a host may add to a run through the plug-in: kernel transforms
// applied after the plug-in's factor on every line's spectrum (the trend
// stays out, as for the plug-in's), then one factor of each line's own (a
// low-pass chosen from the line's spectrum; empty, or one per line, unset
// for none), and the largest magnitude of the whole factor over every
// line's bins (nT per mGal through the plug-in alone), measured through
// RunFilter2 and the kernel on a spectrum of ones.
struct PluginRunExtras {
    std::span<const KernelSettings> after;
    std::span<const std::optional<KernelSettings>> lineAfter;
    // The same for a streamed run, where lineAfter is empty: the line's own factor.
    std::function<const std::optional<KernelSettings>&(const SurveyLine&)> lineFactorOf;
    double* largestGain = nullptr;
    // When set, the operation leaves the kernel's factors (and their share
    // of the gain) to this second one, made here, which runs on the workers
    // (PipelineOptions::afterOperation) after the plug-in's.
    LineOperation* afterOnWorkers = nullptr;
};

// Settings the panel would take without a word although they cannot mean
// what was asked, one message each (none when the settings are sound).
std::vector<std::string> panelSettingProblems(const PanelSettings& settings);

// Every line through the plug-in, as `filter` runs it, for lines from
// anywhere (a streamed survey): on the thread that made the host, with the
// settings typed into the panel for each line; sets what it needs in
// pipeline. host and settings must outlive the operation;
// indexOf (a line's index) is needed only with extras.lineAfter.
LineOperation pluginOperation(PluginHost& host, const PanelSettings& settings, PipelineOptions& pipeline,
                              const PluginRunExtras& extras = {},
                              std::function<std::size_t(const SurveyLine&)> indexOf = {});

}  // namespace brisandel
