#include "DesktopRun.h"

#include "Errors.h"
#include "TransformSettings.h"
#include "io/Numbers.h"

#include <AfxWin.h>
#include <IGRFVector.h>
#include <QuorvelControls.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace brisandel::gui {

namespace {

bool isDerivative(const std::string& type) { return type == "vertical-derivative" || type == "along-line-derivative"; }

TransformInputs inputsOf(const ChainStep& step)
{
    TransformInputs in;
    if (step.type == "continuation") in.height = step.value;
    if (step.type == "lowpass" || step.type == "highpass") {
        in.cutoff = step.value;
        in.order = step.order;
    }
    if (isDerivative(step.type)) in.order = step.value;
    return in;
}

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

const std::vector<std::string>& chainTypes()
{
    static const std::vector<std::string> types = {"lowpass", "highpass", "continuation", "vertical-derivative",
                                                   "along-line-derivative"};
    return types;
}

std::string describeStep(const ChainStep& s)
{
    if (s.type == "continuation") return "continuation " + formatNumber(s.value) + " m";
    if (s.type == "lowpass" || s.type == "highpass")
        return s.type + " " + formatNumber(s.value) + " m (order " + formatNumber(s.order) + ")";
    return s.type + " (order " + formatNumber(s.value) + ")";
}

std::string chainUnit(const std::vector<ChainStep>& chain)
{
    double order = 0.0;
    for (const ChainStep& s : chain)
        if (isDerivative(s.type)) order += s.value;
    if (order == 0.0) return "nT";
    return order == 1.0 ? "nT/m" : "nT/m^" + formatNumber(order);
}

std::string outputColumn(const std::vector<ChainStep>& chain)
{
    std::string name = "pseudomag_nt";
    for (const ChainStep& s : chain) {
        name += '_';
        for (char c : s.type) name += c == '-' ? '_' : c;
    }
    return name;
}

FilterRun filterThroughPlugin(PluginHost& host, const PreparedInput& input, const std::vector<ChainStep>& chain,
                              const PipelineOptions& options, std::span<const std::optional<KernelSettings>> lineAfter)
{
    // Every step is checked before the first line is filtered.
    std::vector<KernelSettings> steps;
    for (const ChainStep& s : chain) steps.push_back(kernelSettings(resolveTransform(s.type, false), inputsOf(s)));
    FilterRun run;
    PluginRunExtras extras;
    extras.after = steps;
    extras.largestGain = &run.largestGain;
    extras.lineAfter = lineAfter;
    // The user typed the settings into the panel: nothing to type for them.
    run.values = brisandel::filterThroughPlugin(host, input, PanelSettings{}, options, extras);
    return run;
}

std::vector<std::string> dataColumns(const PreparedInput& input)
{
    const CsvTable& t = input.table;
    const std::vector<bool> numeric = numericColumns(t);
    std::vector<std::string> out;
    for (std::size_t c = 0; c < t.header.size(); ++c) {
        const std::string name = lower(t.header[c]);
        if (!numeric[c]) continue;
        if (name == "line" || name == "x" || name == "y" || name == "easting" || name == "northing") continue;
        out.push_back(t.header[c]);
    }
    return out;
}

std::vector<std::string> measuredCandidates(const PreparedInput& input)
{
    std::vector<std::string> out = dataColumns(input);
    out.erase(std::remove(out.begin(), out.end(), input.valueName), out.end());
    return out;
}

std::string defaultMeasured(const std::vector<std::string>& candidates)
{
    for (const std::string& c : candidates) {
        const std::string name = lower(c);
        if (name.find("mag") != std::string::npos || name.find("tmi") != std::string::npos ||
            (name.size() > 3 && name.compare(name.size() - 3, 3, "_nt") == 0))
            return c;
    }
    return {};
}

std::vector<double> columnValues(const PreparedInput& input, const std::string& name)
{
    const long c = input.table.find(name);
    if (c < 0) throw InputError("'" + input.table.source + "' has no column '" + name + "'");
    return std::move(readColumns(input.table, {{c, true}}).numbers[0]);
}

std::vector<double> distancesKm(const ProfileLine& line)
{
    std::vector<double> d(line.rows.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = (line.distance.empty() ? line.interval * static_cast<double>(i) : line.distance[i]) / 1000.0;
    return d;
}

std::string makeProfileFolder(const std::string& profilePath)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(profilePath).parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    fs::create_directories(folder, ec);
    if (ec) return "cannot make the profile's folder '" + folder.string() + "': " + ec.message();
    return {};
}

std::string runSummary(PluginHost& host, const SettingSources& sources, const PreparedInput& input,
                       const FilterRun& run, const std::vector<ChainStep>& chain)
{
    // The location the panel keeps in the profile, and whether the field
    // there is defined (then the panel's field came from it).
    // Read in C notation as the panel reads it, whatever the user's locale.
    const std::array<double, 3> location = host.storedLocation();
    CIGRFVector v;
    v.SetLongitude(location[0]);
    v.SetLatitude(location[1]);
    v.SetAltitude(location[2]);
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    const bool fromModel = v.Compute(nullptr) != 0;

    auto setting = [&](const char* name, int id, const char* unit, const char* otherwise) {
        std::string text = std::string(name) + " " + host.fieldText(id) + (*unit ? " " : "") + unit + " (";
        text += sources.typed.count(id) ? "typed" : otherwise;
        return text + ")";
    };
    const char* fieldSource = fromModel ? "reference field" : "start value";
    std::string s;
    const std::string type = host.fieldText(IDC_MAG_TYPE);
    s += "magnetization " + (type.empty() ? std::string("?") : type) +
         (sources.typeChosen ? " (chosen)" : " (start value)");
    if (type != "Induced") {
        s += ", " + setting("D", IDC_MAG_DECLINATION, "deg", "start value");
        s += ", " + setting("I", IDC_MAG_INCLINATION, "deg", "start value");
    }
    s += "; " + setting("density", IDC_DENSITY, "kg/m^3", "start value");
    s += "; " + setting("susceptibility", IDC_SUSCEPTIBILITY, "CGS", "start value");
    s += "; field " + setting("D", IDC_FIELD_DECLINATION, "deg", fieldSource);
    s += ", " + setting("I", IDC_FIELD_INCLINATION, "deg", fieldSource);
    s += ", " + setting("F", IDC_FIELD_INTENSITY, "nT", fieldSource);
    // The settings on the first line, what they lead to on the second.
    s += '\n';
    if (fromModel) {
        s += "reference field " + CIGRFModel::Bundled()->GetName() + " at " + formatNumber(location[0]) + ", " +
             formatNumber(location[1]) + ", " + formatNumber(location[2]) + " m (" +
             (sources.locationEdited ? "from the IGRF editor" : "from the profile") + ") on " +
             formatNumber(std::round(CIGRFVector::GetModelDecimalYear() * 1000.0) / 1000.0) + "; ";
    }
    char gain[32];
    std::snprintf(gain, sizeof gain, "%.4g", run.largestGain);
    s += "largest gain " + std::string(gain) + " nT/mGal";
    for (const ChainStep& step : chain) s += "; then " + describeStep(step);
    std::size_t samples = 0;
    for (const ProfileLine& l : input.lines) samples += l.rows.size();
    s += "; " + std::to_string(input.lines.size()) + (input.lines.size() == 1 ? " line, " : " lines, ") +
         std::to_string(samples) + " samples";
    return s;
}

}  // namespace brisandel::gui
