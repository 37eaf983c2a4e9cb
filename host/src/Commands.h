// The commands of the brisandel program.
#pragma once

#include "Job.h"
#include "PluginHost.h"
#include "Precondition.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

struct GlobalOptions {
    std::string plugin;   // empty: beside the program
    std::string profile;  // empty: the user's configuration folder
    bool quiet = false;
    unsigned threads = 0;  // 0: as many as the machine has, at most 8
};

struct ModelDate {
    int year = 0, month = 0, day = 0;
};
// YYYY-MM-DD; throws InputError naming the option.
ModelDate parseDate(const std::string& text, const char* option);
// LON,LAT,ALT; throws InputError naming the option.
std::array<double, 3> parseLocation(const std::string& text, const char* option);

struct FilterOptions {
    InputOptions input;
    std::string output;
    std::string name = "pseudomag_nt";
    PadOptions pad;
    PanelSettings settings;
    std::optional<std::array<double, 3>> igrf;
    std::optional<ModelDate> date;
    std::string plot;
};

int runFilter(const GlobalOptions& global, const FilterOptions& options);

// Every line of the input through the plug-in, as `filter` runs it: on the
// calling thread, the thread that made the host, with the settings typed
// into the panel for each line. The pipeline's padding, threads and
// progress are the caller's.
std::vector<double> filterThroughPlugin(PluginHost& host, const PreparedInput& input, const PanelSettings& settings,
                                        PipelineOptions pipeline);

// The reference field at a place (degrees, degrees, metres above the
// ellipsoid) on the model's date; throws InputError naming the place and
// the model's limits where it is not defined.
struct FieldValue {
    double declination = 0, inclination = 0, intensity = 0;  // degrees, degrees (down positive), nT
};
FieldValue referenceField(double longitude, double latitude, double altitude);
int runIgrf(double longitude, double latitude, double altitude, const std::optional<ModelDate>& date, bool json);
int runDemo(const GlobalOptions& global, const std::string& outDir, const std::string& plot);

unsigned threadCount(const GlobalOptions& global);

}  // namespace brisandel
