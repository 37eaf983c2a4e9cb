/*
 * Reads a survey, filters it and words the results for the window, leaving the work on the lines
 * to SurveyRun. readSurvey does a run without a transform and returns a ShownSurvey, which keeps
 * the whole lines, the shown parts and the run itself, whose format reader turns kept rows into
 * numbers later. filterSurvey goes over those kept lines for a result to show, and over the file
 * again for one to save. Results find their place by the order of the lines and their first rows,
 * so a survey has to be read before it is filtered or summed up, and must outlive the filtering.
 */
#include "DesktopRun.h"

#include "core/Errors.h"
#include "core/TransformSettings.h"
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

// A derivative carries its order in the step's value, not in its order field; inputsOf and
// chainUnit pick these steps out by this test.
bool isDerivative(const std::string& type) { return type == "vertical-derivative" || type == "along-line-derivative"; }

// Maps a step's numbers to the kernel's inputs by type. A lowpass with value 2000 and order 4
// gives cutoff 2000 and order 4; a vertical-derivative with value 2 gives order 2, and its own
// order field, 4 by default, is ignored.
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
    // std::tolower is undefined for a negative char, so a byte above 127 has to pass through
    // unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The survey's whole lines as read when it was opened, for the runs after:
// the file's own reader reads their cells, and the file is not read again.
class KeptLines : public FormatReader, public LineStore {
public:
    // Both arguments are kept by reference, so the file's reader and the lines must outlive this
    // object. nodata and decimal are copied because they are plain members, which forwarding calls
    // cannot cover.
    KeptLines(const FormatReader& file, const std::vector<LineRows>& lines) : file_(file), lines_(lines)
    {
        nodata = file.nodata;
        decimal = file.decimal;
    }
    const char* formatName() const override { return file_.formatName(); }
    std::vector<std::string> notes() const override { return file_.notes(); }
    // The lines are handed over whole through the LineStore half of this class, so the record-wise
    // calls below (classify, groupBy, groupChannel) answer with fixed values.
    const LineStore* lineStore() const override { return this; }
    RecordKind classify(std::string_view, std::uint64_t) override { return RecordKind::Data; }
    const std::vector<Channel>& channels() const override { return file_.channels(); }
    void groupBy(long) override {}
    long groupChannel() const override { return -1; }
    std::string lineName(std::string_view, std::uint64_t) const override { return {}; }
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override
    {
        file_.values(line, channel, out);
    }
    void values(const LineRows& line, std::span<const std::size_t> channels,
                std::span<std::vector<double>* const> out) const override
    {
        file_.values(line, channels, out);
    }
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override
    {
        file_.cells(record, out, scratch);
    }

    std::size_t lineCount() const override { return lines_.size(); }
    std::string_view lineName(std::size_t k) const override { return lines_[k].name; }
    std::size_t rowCount(std::size_t k) const override { return lines_[k].size(); }
    // Assigned from a const line, not moved, so the kept line is still there for the next run.
    void readLine(std::size_t k, LineRows& out) const override { out = lines_[k]; }

private:
    const FormatReader& file_;
    const std::vector<LineRows>& lines_;
};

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

// Orders add up along the chain: two derivatives of order 1 give nT/m^2, one gives nT/m. Filters
// and continuation leave the unit as it is.
std::string chainUnit(const std::vector<ChainStep>& chain)
{
    double order = 0.0;
    for (const ChainStep& s : chain)
        if (isDerivative(s.type)) order += s.value;
    if (order == 0.0) return "nT";
    return order == 1.0 ? "nT/m" : "nT/m^" + formatNumber(order);
}

// A lowpass followed by a vertical-derivative gives pseudomag_nt_lowpass_vertical_derivative. The
// steps' values are not in the name, so lowpass 500 and lowpass 2000 share one.
std::string outputColumn(const std::vector<ChainStep>& chain)
{
    std::string name = "pseudomag_nt";
    for (const ChainStep& s : chain) {
        name += '_';
        for (char c : s.type) name += c == '-' ? '_' : c;
    }
    return name;
}

ShownSurvey readSurvey(const InputOptions& options, unsigned threads)
{
    // The lines as a run reads them: an identity run (no transform, no
    // output) hands each one over as it is done.
    SurveyRunSettings settings;
    settings.input = options;
    settings.threads = threads;
    // Shared because the survey keeps the run after this call: column and the later runs to show
    // read cells through its format.
    auto run = std::make_shared<SurveyRun>(std::move(settings), nullptr);
    ShownSurvey shown;
    shown.source = options.path;
    shown.valueName = run->survey().valueName();
    const FormatReader& format = run->survey().format();
    std::size_t lineStart = 0;
    // Called once for each line or part. A whole line of 100 rows that starts at survey row 200
    // and comes in parts at offsets 0 and 60 gives parts with first rows 200 and 260, while rows
    // grows by 100 just once.
    run->onLine = [&](const SurveyStream::WrittenLine& w) {
        ShownLine l;
        l.line = w.line;
        l.values = w.values;
        // A line's parts share its rows: each begins at its offset.
        if (w.offset == 0) {
            // Taken before rows grows, and kept outside the callback, because the later parts of
            // the same line still need the line's start.
            lineStart = shown.rows;
            shown.rows += w.lineRows.size();
            shown.wholeLines.push_back(w.lineRows);
            shown.wholeFirstRow.push_back(lineStart);
        }
        l.firstRow = lineStart + w.offset;
        shown.lines.push_back(std::move(l));
    };
    run->run("reading");
    run->onLine = {};  // it holds this call's locals
    const auto& channels = format.channels();
    const long x = run->survey().xChannel(), y = run->survey().yChannel();
    // The names are set as a pair: with one coordinate missing, both stay empty.
    if (x >= 0 && y >= 0) {
        shown.xName = channels[static_cast<std::size_t>(x)].name;
        shown.yName = channels[static_cast<std::size_t>(y)].name;
    }
    // Numeric: the first line's cells read as numbers, at least one of them.
    const long group = format.groupChannel();
    std::vector<double> v;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const std::string name = lower(channels[c].name);
        // Leaves out by index what the run groups by or takes as coordinates; the next test leaves
        // out the usual names in any letter case, even where the run uses other channels.
        if (static_cast<long>(c) == group || static_cast<long>(c) == x || static_cast<long>(c) == y) continue;
        if (name == "line" || name == "x" || name == "y" || name == "easting" || name == "northing") continue;
        if (shown.wholeLines.empty()) break;
        try {
            format.values(shown.wholeLines.front(), c, v);
        } catch (const InputError&) {
            // Cells that do not read as numbers rule out this column, not the survey.
            continue;
        }
        if (std::any_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); }))
            shown.columns.push_back(channels[c].name);
    }
    // The local pointer is empty after this move, so nothing below may go through run.
    shown.reader = std::move(run);
    return shown;
}

std::vector<double> ShownSurvey::column(const std::string& name) const
{
    const FormatReader& format = reader->survey().format();
    const long c = format.find(name);
    if (c < 0) throw InputError("'" + source + "' has no column '" + name + "'");
    // Starts as NaN over the whole survey, then each whole line is laid down at its own first row.
    // The parts of a split line need no care here, since the gaps between them belong to the whole
    // line.
    std::vector<double> out(rows, std::nan("")), v;
    for (std::size_t k = 0; k < wholeLines.size(); ++k) {
        format.values(wholeLines[k], static_cast<std::size_t>(c), v);
        std::copy(v.begin(), v.end(), out.begin() + static_cast<std::ptrdiff_t>(wholeFirstRow[k]));
    }
    return out;
}

FilterRun filterSurvey(PluginHost& host, const ShownSurvey& survey, const InputOptions& options,
                       const std::vector<ChainStep>& chain, const LowPassRequest& lowPass, unsigned threads,
                       const std::string& output, const std::string& column)
{
    // Every step is checked before the first line is filtered.
    SurveyRunSettings settings;
    settings.input = options;
    settings.threads = threads;
    settings.plugin = &host;
    for (const ChainStep& s : chain)
        settings.chain.push_back(kernelSettings(resolveTransform(s.type, false), inputsOf(s)));
    settings.lowPass = lowPass;
    settings.lowPassName = "low-pass";
    settings.output = output;
    settings.added = {column, chainUnit(chain), std::nullopt};
    // A run to show reads the lines kept; one to save reads the file, whose
    // own reader the writer follows.
    if (output.empty())
        settings.reader = [&survey] {
            // Refers to the survey's format and lines without copying them, so the survey must
            // stay alive and unchanged until the run below is over.
            return std::make_unique<KeptLines>(survey.reader->survey().format(), survey.wholeLines);
        };
    // How the format was read (an attribute it does not use) comes first.
    DiagnosticList said;
    SurveyRun run(std::move(settings), &said);
    // Just a run that writes a file adds a column to it, so the name is checked for that case
    // alone, before the filtering starts.
    if (!output.empty()) run.survey().checkNewChannel(column);
    FilterRun result;
    // Rows that no result reaches stay NaN: the gaps between parts, and a part whose result
    // differs in length from the shown one.
    result.values.assign(survey.rows, std::nan(""));
    std::size_t k = 0;
    run.onLine = [&](const SurveyStream::WrittenLine& w) {
        // The lines come as they came when the survey was read.
        if (k < survey.lines.size() && survey.lines[k].values.size() == w.result.size())
            std::copy(w.result.begin(), w.result.end(),
                      result.values.begin() + static_cast<std::ptrdiff_t>(survey.lines[k].firstRow));
        // Counts a line even when its result was not copied, so that the lines after it still meet
        // their own counterpart.
        ++k;
    };
    const SurveyRunResult outcome = run.run("filtering");
    result.largestGain = outcome.largestGain;
    // Other modes have no single cut-off for the survey, so the optional stays empty for them.
    if (lowPass.mode == LowPassRequest::Mode::Survey) result.surveyCutoff = outcome.cutoff;
    result.said = std::move(said.items);
    return result;
}

std::vector<std::string> measuredCandidates(const ShownSurvey& survey)
{
    std::vector<std::string> out = survey.columns;
    out.erase(std::remove(out.begin(), out.end(), survey.valueName), out.end());
    return out;
}

// Takes the first match in list order, whatever the letter case. "TMI_raw" matches by tmi and
// "Total_nT" by its ending; a column named just "_nt" does not, as something must stand before the
// ending.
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

std::vector<double> distancesKm(const SurveyLine& line)
{
    std::vector<double> d = lineDistances(line);
    for (double& v : d) v /= 1000.0;
    return d;
}

std::string makeProfileFolder(const std::string& profilePath)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(profilePath).parent_path();
    // A bare file name has no folder part, so there is nothing to make.
    if (folder.empty()) return {};
    std::error_code ec;
    // An error while looking counts as not there; create_directories then sets ec anew, and its
    // outcome decides what is returned.
    if (fs::is_directory(folder, ec)) return {};
    fs::create_directories(folder, ec);
    if (ec) return "cannot make the profile's folder '" + folder.string() + "': " + ec.message();
    return {};
}

std::string runSummary(PluginHost& host, const SettingSources& sources, const ShownSurvey& survey, const FilterRun& run,
                       const std::vector<ChainStep>& chain)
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

    // Builds one entry: a declination field holding 3.5 that nobody typed into gives "D 3.5 deg
    // (start value)". An empty unit also drops the space before it.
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
    // An induced magnetization follows the field, so its own direction would tell nothing.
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
    // Four significant digits: 1234.56 is shown as 1235.
    std::snprintf(gain, sizeof gain, "%.4g", run.largestGain);
    s += "largest gain " + std::string(gain) + " nT/mGal";
    for (const ChainStep& step : chain) s += "; then " + describeStep(step);
    std::size_t samples = 0;
    // Counts the rows of the shown parts, so gaps between parts and empty ends are left out. A
    // line split in two also counts as two in the number of lines.
    for (const ShownLine& l : survey.lines) samples += l.line.rows.size();
    s += "; " + std::to_string(survey.lines.size()) + (survey.lines.size() == 1 ? " line, " : " lines, ") +
         std::to_string(samples) + " samples";
    return s;
}

}  // namespace brisandel::gui
