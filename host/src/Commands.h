// The commands of the brisandel program.
#pragma once

#include "Job.h"
#include "PluginHost.h"
#include "Precondition.h"

#include <array>
#include <optional>
#include <string>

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
int runIgrf(double longitude, double latitude, double altitude, const std::optional<ModelDate>& date, bool json);
int runDemo(const GlobalOptions& global, const std::string& outDir, const std::string& plot);

unsigned threadCount(const GlobalOptions& global);

}  // namespace brisandel
