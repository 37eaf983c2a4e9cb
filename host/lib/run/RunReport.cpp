/*
 * Gathers what a run reports and renders it twice: as text for people and as JSON for scripts.
 * addLine folds each line into running totals, which summary reads, and keeps the line itself only
 * with keepLines, which json reads. Settings stay in the order they were first set, since set
 * replaces in place. The methods take no lock, so calls that change a report must not overlap with
 * others on it.
 */
#include "RunReport.h"

#include "core/LineInput.h"
#include "io/Numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisandel {

const char* sourceName(SettingSource source)
{
    switch (source) {
    case SettingSource::Option: return "option";
    case SettingSource::Profile: return "profile";
    case SettingSource::ReferenceField: return "reference-field";
    case SettingSource::StartValue: return "start-value";
    }
    // Reached only by a value outside the enumerators; with no default in the switch, a compiler
    // can warn when a new enumerator has no case.
    return "option";
}

void RunReport::add(const Diagnostic& diagnostic)
{
    (diagnostic.severity == Severity::Warning || diagnostic.aboutInput ? warnings : notes).push_back(diagnostic.text);
}

void RunReport::set(const std::string& name, std::variant<double, std::string> value, const std::string& unit,
                    SettingSource source)
{
    ReportSetting s{name, std::move(value), unit, source};
    for (auto& existing : settings)
        if (existing.name == name) {
            // Replaced in place, so the setting keeps its position in both outputs.
            existing = std::move(s);
            return;
        }
    settings.push_back(std::move(s));
}

// The pointer leads into settings and is null when the name is absent. A later set that appends
// can move the vector's elements and leave it dangling.
const ReportSetting* RunReport::find(const std::string& name) const
{
    for (const auto& s : settings)
        if (s.name == name) return &s;
    return nullptr;
}

// Counts whole lines and their parts separately: line 'A' used in three parts adds 1 to lines and
// 3 to used. This relies on the parts of one line arriving one after another, since only the last
// used name is remembered. A skipped line adds its reason but touches no count or range.
void RunReport::addLine(ReportLine line)
{
    LineTotals& t = totals;
    const std::string part = line.part ? " (part " + std::to_string(line.part) + ")" : "";
    if (line.skipped) {
        t.skipped.push_back((line.name.empty() ? std::string("the line") : "line '" + line.name + "'") + part + ": " +
                            *line.skipped);
    } else {
        // The parts of a line split at long gaps count once.
        if (line.part <= 1 || t.used == 0 || t.lastName != line.name) ++t.lines;
        t.lastName = line.name;
        // The first used line seeds both ranges; starting from the initial zeros would hold the
        // lower ends at 0. The counter must therefore go up only after this test.
        if (t.used == 0) {
            t.intervalLo = t.intervalHi = line.interval;
            t.azimuthLo = t.azimuthHi = line.azimuth;
        }
        t.intervalLo = std::min(t.intervalLo, line.interval), t.intervalHi = std::max(t.intervalHi, line.interval);
        t.azimuthLo = std::min(t.azimuthLo, line.azimuth), t.azimuthHi = std::max(t.azimuthHi, line.azimuth);
        ++t.used;
        t.samples += line.samples;
        t.gaps += line.gapsFilled;
    }
    // Moved last, as everything above still reads the line.
    if (keepLines) lines.push_back(std::move(line));
}

namespace {

// Numbers for people: up to 6 significant digits, plain where short.
std::string readable(double v)
{
    // 1234567 becomes "1.23457e+06" and 0.5 stays "0.5"; 32 characters hold the longest result of
    // this format.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, s < 10.0 ? "%.2f s" : "%.0f s", s);
    return text;
}

std::string valueText(const std::variant<double, std::string>& v)
{
    return std::holds_alternative<double>(v) ? readable(std::get<double>(v)) : std::get<std::string>(v);
}

std::string range(double lo, double hi, const char* unit)
{
    std::string text = readable(lo);
    // Compares the printed forms, not the numbers: 24.999999 and 25 both print as "25" and give
    // one value instead of "25 to 25".
    if (readable(hi) != text) text += " to " + readable(hi);
    return text + unit;
}

nlohmann::ordered_json number(double v)
{
    // JSON has no notation for NaN or infinity, so both become null.
    if (!std::isfinite(v)) return nullptr;
    return v;
}

nlohmann::ordered_json value(const std::variant<double, std::string>& v)
{
    if (std::holds_alternative<double>(v)) return number(std::get<double>(v));
    return std::get<std::string>(v);
}

}  // namespace

std::string RunReport::summary() const
{
    std::string out;
    const LineTotals& t = totals;
    // When every line was skipped there are no ranges to show, and only the reasons below appear.
    // Parts are named only where a line was split: one line in three parts and one whole give "2
    // lines, 4 parts".
    if (t.used > 0)
        out += std::to_string(t.lines) + (t.lines == 1 ? " line, " : " lines, ") +
               (t.used > t.lines ? std::to_string(t.used) + " parts, " : std::string()) + std::to_string(t.samples) +
               " samples; interval " + range(t.intervalLo, t.intervalHi, "") + ", azimuth " +
               range(t.azimuthLo, t.azimuthHi, " deg") + "; gaps filled " + std::to_string(t.gaps) + "\n";
    for (const auto& s : t.skipped) out += "skipped " + s + "\n";
    if (!settings.empty()) {
        std::string line = "settings:";
        for (std::size_t i = 0; i < settings.size(); ++i) {
            const ReportSetting& s = settings[i];
            line += (i ? ", " : " ") + s.name + " " + valueText(s.value) + (s.unit.empty() ? "" : " " + s.unit) + " (" +
                    sourceName(s.source) + ")";
        }
        out += line + "\n";
    }
    if (referenceField) {
        const auto& r = *referenceField;
        out += "reference field: " + r.model + " on " + r.date + " at longitude " + readable(r.longitude) +
               ", latitude " + readable(r.latitude) + ", altitude " + readable(r.altitude) + " m (" +
               sourceName(r.locationSource) + "): D " + readable(r.declination) + " deg, I " + readable(r.inclination) +
               " deg, F " + readable(r.intensity) + " nT\n";
    }
    // Either figure may be missing, so the comma depends on what is already there. maxGainUnit
    // brings its own leading space.
    std::string gains;
    if (cutoffWavelength) gains += "cut-off wavelength " + readable(*cutoffWavelength);
    if (maxGain) gains += (gains.empty() ? "" : ", ") + std::string("largest gain ") + readable(*maxGain) + maxGainUnit;
    if (!gains.empty()) out += gains + "\n";
    for (const auto& [key, v] : extras) out += key + " " + valueText(v) + "\n";
    // The time taken is part of this sentence, so a run without an output path shows none.
    if (!output.empty())
        out += "wrote " + (output == "-" ? std::string("standard output") : "'" + output + "'") +
               (outputColumn.empty() ? "" : " (column " + outputColumn + ")") + " in " + seconds(elapsedSeconds) + "\n";
    return out;
}

// The ordered type keeps keys as inserted, so the report reads in the order of these statements.
// Fixed keys stay present with null or an empty value when there is nothing to tell; a line's part
// and reason and a setting's unit are left out instead.
std::string RunReport::json() const
{
    nlohmann::ordered_json j;
    j["version"] = version;
    j["command"] = arguments;
    j["subcommand"] = command;
    j["input"] = input;
    j["output"] = output;
    j["column"] = column;
    j["output_column"] = outputColumn;
    nlohmann::ordered_json ls = nlohmann::ordered_json::array();
    // Empty without keepLines, and the totals are not written here, so skipped lines then go
    // unlisted.
    for (const auto& l : lines) {
        nlohmann::ordered_json o;
        o["name"] = l.name;
        o["samples"] = l.samples;
        o["interval"] = number(l.interval);
        o["azimuth_deg"] = number(l.azimuth);
        o["gaps_filled"] = l.gapsFilled;
        o["resampled"] = l.resampled;
        if (l.part) o["part"] = l.part;
        o["skipped"] = l.skipped.has_value();
        if (l.skipped) o["reason"] = *l.skipped;
        ls.push_back(std::move(o));
    }
    j["lines"] = std::move(ls);
    nlohmann::ordered_json st = nlohmann::ordered_json::object();
    for (const auto& s : settings) {
        nlohmann::ordered_json o;
        o["value"] = value(s.value);
        if (!s.unit.empty()) o["unit"] = s.unit;
        o["source"] = sourceName(s.source);
        // Keyed by name, so two entries of the same name would leave only the later one; set keeps
        // names unique.
        st[s.name] = std::move(o);
    }
    j["settings"] = std::move(st);
    if (referenceField) {
        const auto& r = *referenceField;
        j["reference_field"] = {{"model", r.model},
                                {"date", r.date},
                                {"longitude", number(r.longitude)},
                                {"latitude", number(r.latitude)},
                                {"altitude", number(r.altitude)},
                                {"location_source", sourceName(r.locationSource)},
                                {"declination", number(r.declination)},
                                {"inclination", number(r.inclination)},
                                {"intensity", number(r.intensity)}};
    } else {
        j["reference_field"] = nullptr;
    }
    j["max_gain"] = maxGain ? number(*maxGain) : nlohmann::ordered_json(nullptr);
    j["cutoff_wavelength"] = cutoffWavelength ? number(*cutoffWavelength) : nlohmann::ordered_json(nullptr);
    j["warnings"] = warnings;
    j["notes"] = notes;
    // An extra named like a key above replaces its value, while elapsed_s is written afterwards
    // and wins over an extra of that name.
    for (const auto& [key, v] : extras) j[key] = value(v);
    j["elapsed_s"] = number(elapsedSeconds);
    // Names and headers in another encoding than UTF-8 (Latin-1): their
    // bytes become U+FFFD rather than failing the report.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace brisandel
