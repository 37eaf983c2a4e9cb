// The `brisandel._brisandel` extension: numpy arrays in and out of the host's
// library. The behaviour (preconditioning, the pipeline, transform settings,
// the plug-in host, the reference field) is the command-line host's own code;
// this file converts arrays, arguments and errors. The package's __init__.py
// checks shapes and dtypes and gives the documented signatures.
#include "CallThreads.h"
#include "core/Errors.h"
#include "GridSpacing.h"
#include "core/HostMath.h"
#include "core/Fft.h"
#include "core/LineInput.h"
#include "core/Pipeline.h"
#include "plugin_host/PluginHost.h"
#include "core/SurveyLine.h"
#include "plugin_host/ReferenceField.h"
#include "core/Settings.h"
#include "SurveyLines.h"
#include "core/TransformSettings.h"
#include "grid/GridPoisson.h"
#include "grid/GridTransform.h"
#include "io/Numbers.h"

#include <IGRFVector.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;
using namespace brisandel;

namespace {

using Array2 = py::array_t<double, py::array::c_style | py::array::forcecast>;

// FFTW's planner is not thread-safe and every run makes its own plans, so
// runs from several Python threads take turns; each run spreads its lines
// over the pipeline's threads.
std::mutex g_runs;
// The reference field's date is one for the process.
std::mutex g_modelDate;
// FFTW's planner has one thread count for the process, which a grid's plans
// set: a grid run holds this alone and puts the count back to 1 for the
// lines' plans, which take it shared where they do not hold g_runs.
std::shared_mutex g_plannerThreads;

// Back to one thread for FFTW's later plans, whatever the grid run did.
struct OneFftwThread {
    // Construction does nothing. The guard exists for its destructor, so the place where it is
    // declared decides when the thread count goes back.
    OneFftwThread() = default;
    OneFftwThread(const OneFftwThread&) = delete;
    OneFftwThread& operator=(const OneFftwThread&) = delete;
    // Runs on return and on a throw alike. Both grid functions declare the guard after their lock
    // on g_plannerThreads, so it is destroyed first: the count is 1 again before a thread waiting
    // for that lock can make a plan.
    ~OneFftwThread()
    {
        const std::lock_guard lock(plannerMutex());
        fftw_plan_with_nthreads(1);
    }
};

// A library's message in Python's words: `max_gap` is the keyword max_gap,
// `on_long_gap=split` is on_long_gap='split', `max_gap=10` is max_gap=10.
std::string pythonText(std::string_view text)
{
    // `rendered` hands over each setting it finds in the text, with a null value where the text
    // names the setting alone; then the bare name is the whole result.
    return rendered(text, [](const Setting& s, const std::string* value) {
        std::string out = s.name;
        if (!value) return out;
        // A value goes without quotes when its setting is numeric, or when it reads as a number
        // and the setting is not a choice. A text setting holding 12 thus gives name=12, while a
        // choice keeps its quotes even if its value looks like a number.
        const bool number = s.kind == SettingKind::Number || s.kind == SettingKind::Whole ||
                            (parseNumber(*value).has_value() && s.kind != SettingKind::Choice);
        return out + "=" + (number ? *value : "'" + *value + "'");
    });
}

// Takes a Python float or int, a subclass of either included, and leaves the setting's own range
// to checkSetting. Other types raise TypeError, so a number given as a string is refused and not
// parsed.
double finiteSetting(const std::string& key, const py::handle& value)
{
    // bool is tested first because Python's bool is a subclass of int: without this test True
    // would pass as 1.0.
    if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)))
        throw py::type_error(key + " must be a real number, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    return checkSetting(key, value.cast<double>());
}

// Compares what checkChoice returns, not the caller's raw text. Whatever it accepts other than
// "arbitrary" gives false, which the callers treat as induced magnetization.
bool arbitraryMagnetization(const std::string& magType) { return checkChoice("mag_type", magType) == "arbitrary"; }

// Unset: the hosts' own defaults.
PadOptions padOptions(const std::optional<std::string>& mode, std::optional<double> taper)
{
    // Starts from a default-constructed PadOptions and overwrites just the fields the caller gave,
    // so an unset mode and an unset taper fall back independently of each other.
    PadOptions pad;
    if (mode) pad.mode = padModeNamed(*mode);
    if (taper) pad.taper = checkSetting("taper", *taper);
    return pad;
}

// Unset: the call's (see CallThreads.h).
unsigned threadsOf(std::optional<int> threads)
{
    // The check has to come before the cast to unsigned: -1 would otherwise turn into 4294967295
    // threads.
    if (threads) checkSetting("threads", *threads);
    return threadCount(threads ? static_cast<unsigned>(*threads) : python::callThreads());
}

// The pipeline as the keywords pad, taper and threads set it.
PipelineOptions pipelineOf(const std::optional<std::string>& pad, std::optional<double> taper,
                           std::optional<int> threads)
{
    PipelineOptions pipeline;
    pipeline.pad = padOptions(pad, taper);
    pipeline.threads = threadsOf(threads);
    return pipeline;
}

// One step of a chain: a type (name or code) and its settings by keyword.
using Step = std::pair<std::string, py::dict>;

// Turns one step into the transform it names and the kernel settings for it. Each keyword is
// looked up in a table of pointers to members of TransformInputs, so a new numeric setting needs
// one more row here and no other change in this function. Inputs that are not given stay empty,
// and kernelSettings gets them that way.
std::pair<ResolvedTransform, KernelSettings> stepSettings(const Step& step)
{
    static const std::map<std::string, std::optional<double> TransformInputs::*> kInputs = {
        {"height", &TransformInputs::height},
        {"order", &TransformInputs::order},
        {"cutoff", &TransformInputs::cutoff},
        {"top", &TransformInputs::top},
        {"bottom", &TransformInputs::bottom},
        {"field_declination", &TransformInputs::fieldDeclination},
        {"field_inclination", &TransformInputs::fieldInclination},
        {"field_intensity", &TransformInputs::fieldIntensity},
        {"mag_declination", &TransformInputs::magDeclination},
        {"mag_inclination", &TransformInputs::magInclination},
        {"aux_declination", &TransformInputs::auxDeclination},
        {"aux_inclination", &TransformInputs::auxInclination},
        {"density", &TransformInputs::density},
        {"susceptibility", &TransformInputs::susceptibility},
    };
    TransformInputs inputs;
    bool arbitrary = false;
    for (const auto& [k, value] : step.second) {
        const std::string key = py::str(k);
        // None means "not given" and is passed over before the key is looked at, so a caller can
        // hand on its optional keywords without filtering them.
        if (value.is_none()) continue;
        // mag_type is text and selects which variant of the transform is resolved, so it has no
        // place in the table of numeric inputs.
        if (key == "mag_type") {
            if (!py::isinstance<py::str>(value)) throw py::type_error("mag_type must be 'induced' or 'arbitrary'");
            arbitrary = arbitraryMagnetization(value.cast<std::string>());
            continue;
        }
        auto it = kInputs.find(key);
        if (it == kInputs.end()) throw py::type_error("transform() got an unexpected setting '" + key + "'");
        inputs.*(it->second) = finiteSetting(key, value);
    }
    // Resolved only after the whole dict has been read: mag_type may come anywhere in it, and the
    // resolved transform depends on it.
    const ResolvedTransform resolved = resolveTransform(step.first, arbitrary);
    return {resolved, kernelSettings(resolved, inputs)};
}

// The plug-in and its panel live on one thread of their own for the life of
// the process: the framework belongs to the first thread that uses it, the
// module makes its panel once, and Python may call from any thread.
class PluginThread {
public:
    // The initialisation of a function-local static happens once even when several threads arrive
    // together, so one worker thread is started and no lock is needed here.
    static PluginThread& instance()
    {
        // Never destroyed: the module stays loaded until the process ends.
        static PluginThread* thread = new PluginThread;
        return *thread;
    }

    // Queues the job for the plug-in's thread and blocks until it has run. Because of that wait,
    // the task may hold the path and the job by reference. A job must not call run itself: it
    // would wait for the one thread that is busy running it.
    void run(const std::string& pluginPath, const std::function<void(PluginHost&)>& job)
    {
        std::packaged_task<void()> task([this, &pluginPath, &job] { job(host(pluginPath)); });
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(task));
        }
        cv_.notify_one();
        // get() also rethrows here, on the caller's thread, whatever the loading of the plug-in or
        // the job threw on the other one.
        done.get();
    }

private:
    // The thread is started in the constructor's body, when the members it uses are already built,
    // though they are declared further down. It can be detached with a plain `this` because the
    // single instance is not destroyed.
    PluginThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        while (true) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The predicate covers spurious wake-ups, and jobs queued before this thread began
                // to wait, whose notification would otherwise be lost.
                cv_.wait(lock, [&] { return !jobs_.empty(); });
                // The task is moved out under the lock but run after it is released, so other
                // threads can queue jobs while a long one is running.
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // A packaged_task stores an exception in its future instead of letting it out, so a
            // failing job does not end this loop or the process.
            task();
        }
    }

    // Loads the plug-in on first use and returns the same host afterwards. It is called only from
    // within a task, hence on the plug-in's thread alone, which is why host_ and loaded_ need no
    // lock; mutex_ guards the queue.
    PluginHost& host(const std::string& pluginPath)
    {
        // The paths are compared as text, so a second spelling of the same file is refused too.
        if (host_ && pluginPath != loaded_)
            throw InputError("cannot load the plug-in '" + pluginPath + "': this process uses '" + loaded_ + "'");
        if (!host_) {
            // Held while the host is made and initialised, so that this does not overlap with a
            // referenceFields call that has set the process's model date for its own use.
            std::lock_guard date(g_modelDate);
            auto made = std::make_unique<PluginHost>(pluginPath, defaultProfilePath());
            made->initialise();
            // Stored only once initialise() has returned. If loading throws, host_ stays empty and
            // the next call tries again, with another path if it likes.
            host_ = std::move(made);
            loaded_ = pluginPath;
        }
        return *host_;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::packaged_task<void()>> jobs_;
    std::unique_ptr<PluginHost> host_;
    std::string loaded_;
};

// Reads the panel's settings from the keywords. It asks the dict for the names it knows, whereas
// stepSettings walks the dict; a missing key and None both leave the panel's field unset.
PanelSettings panelSettingsOf(const py::dict& settings)
{
    PanelSettings panel;
    const std::pair<const char*, std::optional<double> PanelSettings::*> fields[] = {
        {"density", &PanelSettings::density},
        {"susceptibility", &PanelSettings::susceptibility},
        {"field_declination", &PanelSettings::fieldDeclination},
        {"field_inclination", &PanelSettings::fieldInclination},
        {"field_intensity", &PanelSettings::fieldIntensity},
        {"mag_declination", &PanelSettings::magDeclination},
        {"mag_inclination", &PanelSettings::magInclination},
    };
    for (const auto& [key, member] : fields)
        if (settings.contains(key) && !settings[key].is_none()) panel.*member = finiteSetting(key, settings[key]);
    if (settings.contains("mag_type") && !settings["mag_type"].is_none()) {
        py::object t = settings["mag_type"];
        if (!py::isinstance<py::str>(t)) throw py::type_error("mag_type must be 'induced' or 'arbitrary'");
        // The panel takes the choice as a number, 1 for arbitrary and 0 for induced. With no
        // mag_type the field stays unset, which is distinct from 0.
        panel.magType = arbitraryMagnetization(t.cast<std::string>()) ? 1 : 0;
    }
    // These checks look at the panel as a whole, after each number has passed its own check. Just
    // the first problem is reported.
    if (auto problems = panelSettingProblems(panel); !problems.empty()) throw InputError(problems.front());
    return panel;
}

// None, a positive wavelength, "auto" or "auto-survey"; the order [4].
python::LowPassChoice lowPassOf(const py::object& lowpass, std::optional<double> order,
                                std::optional<double> surveyCutoff)
{
    // A string is left to parseLowPass, a number becomes a fixed wavelength, and None keeps the
    // request's default mode. The order and the known survey cut-off are then set whatever the
    // mode is.
    python::LowPassChoice c;
    if (py::isinstance<py::str>(lowpass)) {
        c.request = parseLowPass(lowpass.cast<std::string>(), "`lowpass`");
    } else if (!lowpass.is_none()) {
        c.request.mode = LowPassRequest::Mode::Fixed;
        c.request.wavelength = finiteSetting("lowpass", lowpass);
        // Written as a negated comparison so that NaN would fail it as well as zero and negative
        // numbers; `<= 0.0` would let NaN through.
        if (!(c.request.wavelength > 0.0))
            throw InputError("`lowpass`: '" + formatNumber(c.request.wavelength) +
                             "' is not a positive wavelength, 'auto' or 'auto-survey'");
    }
    if (order) c.request.order = checkSetting("lowpass_order", *order);
    if (surveyCutoff) c.knownSurveyCutoff = checkSetting("survey_cutoff", *surveyCutoff);
    return c;
}

// Builds the reading rules shared by the column, ragged and spectrum entry points. `action` is
// passed on unchanged in the options. Without max_gap the default of InputOptions stands.
InputOptions gapOptions(std::optional<long> maxGap, const std::string& onLongGap, const std::string& onBadLine,
                        const std::string& action)
{
    InputOptions o;
    o.action = action;
    if (maxGap) {
        // Checked as a double, the type checkSetting takes, and only then made a size_t, where a
        // negative gap would wrap round to a huge one.
        o.maxGap = static_cast<std::size_t>(checkSetting("max_gap", static_cast<double>(*maxGap)));
    }
    // Only "split" and "skip" choose the lenient policies. Any other choice that passes the check
    // means that the run fails on such a line.
    o.onLongGap = checkChoice("on_long_gap", onLongGap) == "split" ? LongGapPolicy::Split : LongGapPolicy::Fail;
    o.onBadLine = checkChoice("on_bad_line", onBadLine) == "skip" ? BadLinePolicy::Skip : BadLinePolicy::Fail;
    return o;
}

using Array1 = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies the elements. Array1 is C-contiguous, so one pointer range covers them, and nothing but
// the array's pointer and size is read. That is why linesFromColumns and linesFromRagged can call
// it with the GIL released.
std::vector<double> vectorOf(const Array1& a) { return std::vector<double>(a.data(), a.data() + a.size()); }

// Gives a result to numpy without copying it. The vector is moved to the heap and a capsule, set
// as the array's base, deletes it when the last array that uses the memory is gone. Without a base
// pybind11 would copy the data. It creates Python objects, so the GIL must be held.
py::array_t<double> arrayOf(std::vector<double>&& result)
{
    auto* data = new std::vector<double>(std::move(result));
    py::capsule owner(data, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(data->size())};
    return py::array_t<double>(shape, data->data(), owner);
}

// A survey's lines, run as often as asked: the survey run makes each line
// (its geometry, gap parts, the lines left out) as it runs it.
struct Lines {
    // Also goes into chainChannel, which makes the output column's name from it.
    std::string valueName;
    std::vector<double> values;  // per row, its gaps NaN
    bool geographic = false;
    std::optional<std::vector<double>> x, y;  // the coordinate columns, their gaps NaN
    // Kept after the values have been read so that linesPoisson can blank the same codes in a
    // magnetic column that arrives later.
    std::vector<double> nodata;
    // The lines as the survey run reads them, with their gap rules and
    // geometry.
    python::ColumnLines columns;
    InputOptions options;
    // The lines of the last run, for line_table.
    std::vector<python::RunLine> run;
    // A view made of pointers into this object, so it is valid only while the object stays in
    // place and its columns are not replaced. The runs build a fresh one each time; a stored one
    // would still point at the old object after a Lines is moved, as when a factory returns it by
    // value.
    python::SurveySource source() const
    {
        python::SurveySource s;
        s.lines = &columns;
        s.columns.values = &values;
        s.columns.x = x ? &*x : nullptr;
        s.columns.y = y ? &*y : nullptr;
        s.columns.geographic = geographic;
        s.options = options;
        return s;
    }
};

// Makes a Lines from flat columns with one value per row. With `ids`, each row's id is an index
// into `names`. Options are checked first while the GIL is held, then the arrays are copied and
// checked without it. No transform is run here.
Lines linesFromColumns(const std::string& source, const std::string& valueName, const Array1& values,
                       const std::optional<Array1>& x, const std::optional<Array1>& y, bool geographic,
                       const std::optional<py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>>& ids,
                       const std::vector<std::string>& names, std::optional<double> interval,
                       std::optional<double> azimuth, bool resample, std::optional<long> maxGap,
                       const std::string& onLongGap, const std::string& onBadLine, const std::vector<double>& nodata,
                       const std::string& action)
{
    InputOptions options = gapOptions(maxGap, onLongGap, onBadLine, action);
    options.nodata = nodata;
    // The results of these two checks are not needed: the call is made for the exception. The
    // values are stored as given, and an empty one stays empty in the geometry.
    if (interval) checkSetting("interval", *interval);
    if (azimuth) checkSetting("azimuth", *azimuth);
    options.geometry.interval = interval;
    options.geometry.azimuth = azimuth;
    options.geometry.resample = resample;
    if (action == "poisson") {
        // Lines without values keep their windows, empty.
        options.keepUnusableLines = true;
        options.columnOption = "`gravity`";
    }
    Lines lines;
    python::SurveyColumns columns;
    columns.source = source;
    columns.valueName = valueName;
    columns.geographic = geographic;
    columns.lineNames = names;
    // The arrays (held by the caller for the call) are copied without the
    // GIL: at 10^8 rows the copies take longer than the rest of the setup.
    py::gil_scoped_release unlocked;
    columns.values = vectorOf(values);
    if (x) columns.x = vectorOf(*x);
    if (y) columns.y = vectorOf(*y);
    if (ids) {
        // The ids are copied into the columns, so columnLines below reads this copy and not the
        // caller's array.
        columns.lineIds.emplace(ids->data(), ids->data() + ids->size());
        // Each id must index `names`, so the largest allowed is names.size() - 1: with two names,
        // ids 0 and 1 pass and 2 throws. The GIL is not held here, but py::value_error is an
        // ordinary C++ exception and becomes a Python error only after unwinding has taken the GIL
        // back.
        for (std::uint32_t id : *columns.lineIds)
            if (id >= names.size()) throw py::value_error("a line id beyond the names");
    }
    // The columns are checked here, once, before a Lines is filled from them, so a call that fails
    // gives the caller no half-built object.
    python::checkColumns(columns, options);
    // Has to come before the moves below, since it takes the number of rows from columns.values.
    lines.columns = python::columnLines(source, valueName, columns.lineIds ? &*columns.lineIds : nullptr, names,
                                        columns.values.size());
    lines.options = options;
    lines.valueName = valueName;
    lines.values = std::move(columns.values);
    lines.geographic = geographic;
    lines.x = std::move(columns.x);
    lines.y = std::move(columns.y);
    lines.nodata = nodata;
    return lines;
}

// Makes a Lines from lines stored end to end. `offsets` has one entry more than there are lines:
// 0, 3, 7 means two lines, rows 0 to 2 and rows 3 to 6, and calls for two intervals and two
// azimuths.
Lines linesFromRagged(const Array1& values, const std::vector<std::int64_t>& offsets,
                      const std::vector<double>& intervals, const std::vector<double>& azimuths,
                      std::optional<long> maxGap, const std::string& onLongGap, const std::string& action)
{
    // The empty test comes first because front() and back() need an element. It also keeps
    // `at.size() - 1` below from wrapping round.
    if (offsets.empty() || offsets.front() != 0 || offsets.back() != values.size())
        throw InputError("offsets must start at 0 and end at the number of values (" + std::to_string(values.size()) +
                         ")");
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The first offset is 0 and none is smaller than the one before, so none is negative and
        // the cast to size_t keeps its value. Equal neighbours pass this test and describe a line
        // without values.
        if (i > 0 && offsets[i] < offsets[i - 1]) throw InputError("offsets must not decrease");
        at.push_back(static_cast<std::size_t>(offsets[i]));
    }
    if (intervals.size() != at.size() - 1 || azimuths.size() != at.size() - 1)
        throw py::type_error("interval and azimuth must be one per line");
    // There is no keyword for bad lines on this route; the policy is always to fail.
    InputOptions options = gapOptions(maxGap, onLongGap, "fail", action);
    Lines lines;
    py::gil_scoped_release unlocked;
    lines.values = vectorOf(values);
    python::checkRagged(lines.values, at, intervals, azimuths, options);
    lines.valueName = "values";
    lines.columns = python::raggedLines(at);
    lines.options = options;
    // Each line its own spacing, by its name (its index; "" for one line).
    lines.options.geometry.perLine = [intervals, azimuths](const std::string& name) {
        // The lambda lives on in the Lines object, so it holds copies of both vectors; the
        // arguments are gone when this function returns. A line named "2" takes intervals[2] and
        // azimuths[2], while an empty name, which is not a number for stoul, takes entry 0.
        const std::size_t i = name.empty() ? 0 : std::stoul(name);
        return std::pair(intervals[i], azimuths[i]);
    };
    return lines;
}

// Builds the part of the report that the transform and the plug-in run have in common. It creates
// Python objects, so it is called after the run, with the GIL held again.
py::dict reportOf(const python::RunOutcome& run, const python::LowPassChoice& lowPass)
{
    py::dict report;
    report["lines"] = run.lines.size();
    py::list skipped;
    for (const auto& [label, reason] : run.skipped) skipped.append(py::make_tuple(label, reason));
    report["skipped_lines"] = skipped;
    report["largest_gain"] = run.largestGain;
    // The key is left out when the run has no single cut-off, so its presence tells the caller
    // that one was applied.
    if (run.cutoff) report["cutoff_wavelength"] = *run.cutoff;
    // In this mode each entry of run.lineCutoffs gets a place in the list, with None where there
    // was no cut-off, so the positions stay aligned.
    if (lowPass.request.mode == LowPassRequest::Mode::PerLine) {
        py::list cutoffs;
        for (const auto& w : run.lineCutoffs) cutoffs.append(w ? py::object(py::float_(*w)) : py::none());
        report["line_cutoff_wavelengths"] = cutoffs;
    }
    report["notes"] = run.notes;
    report["warnings"] = run.warnings;
    return report;
}

// Runs a chain of transforms over the lines. All that needs Python objects, the steps and the
// low-pass, is converted and checked first; the run then works on plain C++ values without the
// GIL; arrays and report are made afterwards.
py::tuple linesTransform(Lines& lines, const std::vector<Step>& steps, std::optional<double> maxGain,
                         const py::object& lowpass, std::optional<double> lowpassOrder,
                         std::optional<double> surveyCutoff, const std::optional<std::string>& pad,
                         std::optional<double> taper, std::optional<int> threads)
{
    if (steps.empty()) throw InputError("transform needs `type` (see transforms())");
    std::vector<KernelSettings> chain;
    std::vector<ResolvedTransform> resolved;
    for (const Step& s : steps) {
        auto [transform, settings] = stepSettings(s);
        resolved.push_back(transform);
        chain.push_back(settings);
    }
    if (maxGain) checkSetting("max_gain", *maxGain);
    const python::LowPassChoice lowPass = lowPassOf(lowpass, lowpassOrder, surveyCutoff);
    PipelineOptions pipeline = pipelineOf(pad, taper, threads);
    python::RunOutcome run;
    {
        // The GIL is released before g_runs is taken and, by the reverse order of destruction,
        // taken back after g_runs is free. The other way round, a thread holding the GIL and
        // waiting for g_runs could block the one that holds g_runs and waits for the GIL.
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        const auto source = lines.source();
        run = python::runChain(chain, resolved, maxGain, lowPass, pipeline, source);
    }
    // Replaces the previous run's lines, which is what line_table shows. If the run throws, this
    // is not reached and the earlier lines stay.
    lines.run = std::move(run.lines);
    py::dict report = reportOf(run, lowPass);
    // run.lines has just been moved into lines.run, so the count that reportOf read from it is
    // replaced by that of the stored lines.
    report["lines"] = lines.run.size();
    report["output_column"] = python::chainChannel(resolved, chain, lowPass.request, lines.valueName);
    report["threads"] = pipeline.threads;
    return py::make_tuple(arrayOf(std::move(run.values)), report);
}

// The counterpart of linesTransform for the plug-in: the same order of conversion, unlocked run
// and report, but the work goes through PluginThread.
py::tuple linesPseudoMagnetic(Lines& lines, const py::dict& settings, const py::object& lowpass,
                              std::optional<double> lowpassOrder, std::optional<double> surveyCutoff,
                              const std::optional<std::string>& pad, std::optional<double> taper,
                              std::optional<int> threads, const std::string& pluginPath)
{
    const PanelSettings panel = panelSettingsOf(settings);
    const python::LowPassChoice lowPass = lowPassOf(lowpass, lowpassOrder, surveyCutoff);
    PipelineOptions pipeline = pipelineOf(pad, taper, threads);
    python::RunOutcome run;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        // The job runs on the plug-in's thread, which does not hold the GIL, so it must not touch
        // a Python object; `settings` and `lowpass` were converted above for that reason. The
        // references it captures stay valid because run() returns only when the job is over.
        PluginThread::instance().run(pluginPath, [&](PluginHost& host) {
            const auto source = lines.source();
            run = python::runPlugin(host, panel, lowPass, pipeline, source);
        });
    }
    lines.run = std::move(run.lines);
    py::dict report = reportOf(run, lowPass);
    // Set again for the same reason as in linesTransform: the lines were moved out of `run` before
    // the report was built.
    report["lines"] = lines.run.size();
    report["output_column"] = python::filterChannel(lowPass.request);
    report["threads"] = pipeline.threads;
    return py::make_tuple(arrayOf(std::move(run.values)), report);
}

// Each line's own automatic cut-off (a survey-wide first pass gathers them),
// and the threads that found them.
py::tuple lineCutoffs(const Lines& lines, std::optional<int> threads)
{
    // Points into `lines`, which the caller's argument keeps alive for the whole call. As `lines`
    // is const here, the table of the last run is left alone.
    const auto source = lines.source();
    const unsigned count = threadsOf(threads);
    std::vector<python::LineCutoff> cutoffs;
    {
        py::gil_scoped_release unlocked;
        // Taken shared and without g_runs: searches for cut-offs and spectra may overlap each
        // other and a line run, but wait for a grid run, which holds this lock alone while FFTW's
        // thread count may differ from 1.
        std::shared_lock planner(g_plannerThreads);
        cutoffs = python::lineCutoffs(*source.lines, source.columns, source.options, count);
    }
    py::list out;
    for (const python::LineCutoff& c : cutoffs) {
        const NoiseCutoff& e = c.cutoff;
        py::dict row;
        row["line"] = c.line.name;
        row["part"] = c.line.part;
        row["cutoff_wavelength"] = e.wavelength ? py::object(py::float_(*e.wavelength)) : py::none();
        row["noise_floor"] = e.noiseFloor;
        row["reason"] = e.reason;
        out.append(row);
    }
    return py::make_tuple(out, count);
}

// The median of the lines' cut-offs, as auto-survey takes it; None for none.
std::optional<double> medianCutoff(const std::vector<std::optional<double>>& wavelengths)
{
    // surveyCutoff works on NoiseCutoff records, so each wavelength is wrapped in one whose other
    // fields keep their defaults. Using that function keeps the median, and the treatment of
    // missing cut-offs, the same as in a survey run.
    std::vector<NoiseCutoff> lines(wavelengths.size());
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i].wavelength = wavelengths[i];
    return surveyCutoff(lines);
}

py::dict lineTable(const Lines& lines)
{
    // One entry per line in each list, in the order of the last run, so equal positions belong
    // together. Only transform and pseudo_magnetic store their lines; before the first of them the
    // lists are empty.
    std::vector<std::string> names;
    std::vector<std::size_t> parts, samples, first;
    std::vector<double> intervals, azimuths;
    // Unlike the lists this is a single total: how many of the lines were resampled.
    std::size_t resampled = 0;
    for (const python::RunLine& l : lines.run) {
        names.push_back(l.name);
        parts.push_back(l.part);
        samples.push_back(l.samples);
        first.push_back(l.firstRow);
        intervals.push_back(l.interval);
        azimuths.push_back(l.azimuth);
        resampled += l.resampled ? 1 : 0;
    }
    py::dict t;
    t["line"] = names;
    t["part"] = parts;
    t["first_row"] = first;
    t["samples"] = samples;
    t["interval"] = intervals;
    t["azimuth"] = azimuths;
    t["resampled"] = resampled;
    return t;
}

// `spectrum`'s table of these lines, or of the cross-spectrum with other's
// (the same rows, another column); band: 1, or 8 for two columns, unless given.
py::dict linesSpectrum(const Lines& lines, const Lines* other, std::optional<long> band, const std::string& onBadLine,
                       std::optional<int> threads)
{
    if (band) checkSetting("band", static_cast<double>(*band));
    const unsigned count = threadsOf(threads);
    // gapOptions is called just to check on_bad_line and turn it into a policy. The gap arguments
    // are fillers and their result is dropped; the gap rules used are those stored in `lines`.
    const BadLinePolicy policy = gapOptions(std::nullopt, "fail", onBadLine, "spectrum").onBadLine;
    python::SpectrumTable t;
    {
        py::gil_scoped_release unlocked;
        std::shared_lock planner(g_plannerThreads);
        // A given band wins in both cases. Without one the width is 8 when there is a second
        // column and 1 when there is not.
        const std::size_t width = static_cast<std::size_t>(band.value_or(other ? 8 : 1));
        auto source = lines.source();
        if (other) {
            // Only a pointer is passed, so `other` must stay alive and unchanged during the call.
            // Its values are read by the row numbers of `lines`, so both must have been made from
            // the same rows.
            source.columns.second = &other->values;
            source.columns.secondName = other->valueName;
        }
        t = python::spectrumTable(*source.lines, source.columns, source.options, width, policy, count);
    }
    py::dict d;
    d["line"] = t.labels;
    // names and columns run in parallel. arrayOf empties each column as it goes, so t.columns must
    // not be read after this loop.
    for (std::size_t c = 0; c < t.names.size(); ++c) d[py::str(t.names[c])] = arrayOf(std::move(t.columns[c]));
    py::dict out;
    out["columns"] = d;
    out["notes"] = t.notes;
    out["warnings"] = t.warnings;
    out["threads"] = count;
    return out;
}

// `poisson`'s windows: the gravity of these lines, the magnetic column per
// row.
py::dict linesPoisson(Lines& lines, const Array1& magneticColumn, double fieldDeclination, double fieldInclination,
                      const std::string& magType, std::optional<double> magDeclination,
                      std::optional<double> magInclination, bool solveDirection, std::optional<double> step,
                      double window, double minCorrelation, bool trend, std::optional<double> minAmplitude,
                      std::optional<double> directionFrame, const py::object& lowpass,
                      std::optional<double> lowpassOrder, std::optional<double> surveyCutoff,
                      const std::optional<std::string>& pad, std::optional<double> taper, std::optional<int> threads)
{
    // The magnetic column is matched to the gravity by row number, so the lengths are compared
    // before anything else is done.
    if (static_cast<std::size_t>(magneticColumn.size()) != lines.values.size())
        throw py::value_error("the magnetic column must have one value per row");
    checkSetting("field_declination", fieldDeclination);
    checkSetting("field_inclination", fieldInclination);
    checkSetting("window", window);
    if (step) checkSetting("step", *step);
    checkSetting("min_correlation", minCorrelation);
    if (minAmplitude) checkSetting("min_amplitude", *minAmplitude);
    if (directionFrame) checkSetting("direction_frame", *directionFrame);
    // These combinations are refused rather than ignored, so a setting that could have no effect
    // does not pass unnoticed.
    if (directionFrame && !solveDirection)
        throw InputError("`direction_frame` needs `solve_direction`: it is the fitted direction's frame");
    python::PoissonRequest request;
    request.directions.fieldDeclination = fieldDeclination;
    request.directions.fieldInclination = fieldInclination;
    request.directions.arbitrary = arbitraryMagnetization(magType);
    if (solveDirection && request.directions.arbitrary)
        throw InputError("`solve_direction` finds the magnetization's direction: it takes no `mag_type=arbitrary`");
    // Without a direction of its own the magnetization takes the field's: a field of declination 5
    // and inclination 60 with neither keyword gives 5 and 60 here. Each angle falls back by
    // itself, so one may be given without the other.
    request.directions.magDeclination = magDeclination.value_or(fieldDeclination);
    request.directions.magInclination = magInclination.value_or(fieldInclination);
    request.solveDirection = solveDirection;
    request.step = step;
    request.window = window;
    request.minCorrelation = minCorrelation;
    request.trend = trend;
    request.minAmplitude = minAmplitude;
    request.frameAzimuth = directionFrame;
    const python::LowPassChoice lowPass = lowPassOf(lowpass, lowpassOrder, surveyCutoff);
    PipelineOptions pipeline = pipelineOf(pad, taper, threads);
    // A copy, so that blanking the nodata codes does not write into the caller's array.
    std::vector<double> magnetic = vectorOf(magneticColumn);
    for (double& v : magnetic) {
        // Tested before the nodata codes, so an infinity is refused even if it is listed among
        // them. A NaN equals no code, so it is not matched below and stays the gap it is.
        if (std::isinf(v)) throw InputError("cannot read the magnetic column: an infinite value (gaps are NaN)");
        if (std::find(lines.nodata.begin(), lines.nodata.end(), v) != lines.nodata.end()) v = std::nan("");
    }
    python::PoissonTable t;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        auto source = lines.source();
        // Points at the local copy made above, which outlives the run. The view is a local of this
        // block, so the pointer does not remain in `lines`.
        source.columns.second = &magnetic;
        source.columns.secondName = "magnetic";
        t = python::poissonTable(*source.lines, source.columns, source.options, request, lowPass, pipeline);
    }
    py::dict d;
    d["line"] = t.line;
    d["distance_m"] = arrayOf(std::move(t.distance));
    // Coordinates are returned only when the survey was given them; x decides for both columns.
    if (lines.x) {
        d["x"] = arrayOf(std::move(t.x));
        d["y"] = arrayOf(std::move(t.y));
    }
    for (std::size_t c = 0; c < t.names.size(); ++c) d[py::str(t.names[c])] = arrayOf(std::move(t.columns[c]));
    d["status"] = t.status;
    py::dict out;
    out["columns"] = d;
    out["windows"] = t.tally.total;
    out["fitted"] = t.tally.fitted;
    out["good"] = t.tally.good;
    out["low_amplitude"] = t.tally.small;
    out["short"] = t.tally.shortWindows;
    out["negative"] = t.tally.negative;
    // Reported only with solve_direction, since the frame belongs to the fitted direction. The
    // value is the one in the run's table, also when the caller gave none.
    if (solveDirection) out["direction_frame"] = t.frameAzimuth;
    out["notes"] = t.notes;
    out["warnings"] = t.warnings;
    out["largest_gain"] = t.largestGain;
    return out;
}

// The output columns' names, as `transform` and `filter` name them, before any run.
std::string transformChannelOf(const std::vector<Step>& steps, const py::object& lowpass, const std::string& valueName)
{
    // Goes through the same conversion of the steps as linesTransform, so the name follows the
    // same rules and a bad setting raises here too, before any data is touched.
    std::vector<KernelSettings> chain;
    std::vector<ResolvedTransform> resolved;
    for (const Step& s : steps) {
        auto [transform, settings] = stepSettings(s);
        resolved.push_back(transform);
        chain.push_back(settings);
    }
    if (steps.empty()) throw InputError("transform needs `type` (see transforms())");
    return python::chainChannel(resolved, chain, lowPassOf(lowpass, std::nullopt, std::nullopt).request, valueName);
}

// Picks columns from a header alone. `numeric` says for each column whether it holds numbers. The
// result is column positions, so the caller can then read just what it needs.
py::dict columnChoice(const std::vector<std::string>& header, const std::vector<bool>& numeric,
                      const std::string& column, const std::string& lineColumn, const std::string& xColumn,
                      const std::string& yColumn, const std::string& lonColumn, const std::string& latColumn,
                      const std::string& source, const std::string& action)
{
    InputOptions o;
    o.column = column;
    o.lineColumn = lineColumn;
    o.xColumn = xColumn;
    o.yColumn = yColumn;
    o.lonColumn = lonColumn;
    o.latColumn = latColumn;
    o.action = action;
    const python::ColumnChoice c = python::chooseColumns(header, numeric, o, source);
    // A negative position means that there is no such column and becomes None. Zero is a real
    // position, the first column, so the caller should test for None and not for truth.
    auto index = [](long i) { return i < 0 ? py::object(py::none()) : py::object(py::int_(i)); };
    py::dict d;
    d["value"] = index(c.value);
    d["line"] = index(c.line);
    d["x"] = index(c.x);
    d["y"] = index(c.y);
    d["geographic"] = c.geographic;
    return d;
}

// date: None for the model's own (VELMORA_DATE or today), YYYY-MM-DD, or a
// decimal year.
py::tuple referenceFields(const py::array_t<double, py::array::c_style | py::array::forcecast>& longitude,
                          const py::array_t<double, py::array::c_style | py::array::forcecast>& latitude,
                          const py::array_t<double, py::array::c_style | py::array::forcecast>& altitude,
                          const py::object& date)
{
    // The length comes from longitude alone, and the loop reads latitude and altitude up to it, so
    // the three must have the same number of elements when they arrive here.
    const auto n = static_cast<std::size_t>(longitude.size());
    // The outputs take longitude's shape, whatever its number of dimensions. All the arrays are
    // C-ordered, so one flat index k addresses the same element in each.
    std::vector<py::ssize_t> shape(longitude.shape(), longitude.shape() + longitude.ndim());
    py::array_t<double> d(shape), i(shape), f(shape);
    double* dp = d.mutable_data();
    double* ip = i.mutable_data();
    double* fp = f.mutable_data();
    // Held until the last value is computed: another call that changed the date halfway would give
    // one result made of two dates.
    std::lock_guard lock(g_modelDate);
    // Clears the date on return and on a throw. It is declared after the lock, so it is destroyed
    // before the lock is released and the next holder does not find this call's date.
    struct Restore {
        ~Restore() { CIGRFVector::ClearModelDate(); }
    } restore;
    if (date.is_none()) {
        CIGRFVector::ClearModelDate();
    } else if (py::isinstance<py::str>(date)) {
        fixModelDate(parseDate(date.cast<std::string>(), "`date`"));
    } else {
        // Reached for anything that is neither None nor a string, so an int such as 2020 is taken
        // as a year too. NaN and infinities are refused before they reach the model.
        const double t = date.cast<double>();
        if (!std::isfinite(t)) throw InputError("`date`: '" + formatNumber(t) + "' is not a finite decimal year");
        CIGRFVector::SetModelDecimalYear(t);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const FieldValue v = referenceField(longitude.data()[k], latitude.data()[k], altitude.data()[k]);
        dp[k] = v.declination;
        ip[k] = v.inclination;
        fp[k] = v.intensity;
    }
    return py::make_tuple(d, i, f);
}

// A grid's transform, as `brisandel grid` runs it: values row-major, south
// row first, west column first; dx, dy in metres. unit: the input's, for
// the result's unit as the command decides it.
py::tuple gridTransform(const Array2& values, double dx, double dy, const std::vector<Step>& steps,
                        std::optional<double> maxGain, const py::object& lowpass, std::optional<double> lowpassOrder,
                        std::optional<double> taper, std::optional<double> zeros, std::optional<double> direction,
                        std::optional<int> threads, const std::string& unitIn, bool filter)
{
    // The values are read as rows by columns below, so another number of dimensions has to be
    // refused before shape(1) is used.
    if (values.ndim() != 2) throw py::type_error("a grid is 2-D");
    if (steps.empty()) throw InputError("grid needs `type` (see transforms())");
    std::vector<KernelSettings> chain;
    std::vector<ResolvedTransform> resolved;
    for (const Step& s : steps) {
        auto [transform, settings] = stepSettings(s);
        resolved.push_back(transform);
        chain.push_back(settings);
    }
    GridTransformOptions options;
    // Looks the limits up through gridSetting, because a setting can mean something else for a
    // grid than for lines; settingList compares the two rows.
    if (taper) options.taper = checkSetting(gridSetting("taper"), *taper);
    if (zeros) options.zeros = checkSetting("zeros", *zeros);
    if (direction) options.direction = checkSetting("direction", *direction);
    if (maxGain) checkSetting("max_gain", *maxGain);
    options.maxGain = maxGain;
    options.threads = threadsOf(threads);
    double order = 4.0;
    if (lowpassOrder) order = checkSetting("lowpass_order", *lowpassOrder);
    // For a grid, a string can only be "auto". A number given as text is refused here, not parsed.
    const bool autoLowPass = py::isinstance<py::str>(lowpass);
    if (autoLowPass && lowpass.cast<std::string>() != "auto")
        throw InputError("`lowpass`: '" + lowpass.cast<std::string>() +
                         "' is neither auto nor a positive wavelength (a grid has one spectrum: no auto-survey)");
    std::optional<double> wavelength;
    if (!autoLowPass && !lowpass.is_none()) {
        wavelength = finiteSetting("lowpass", lowpass);
        if (!(*wavelength > 0.0))
            throw InputError("`lowpass`: '" + formatNumber(*wavelength) +
                             "' is neither auto nor a positive wavelength");
    }

    GridValues grid;
    // Axis 0 of the array is the rows and axis 1 the columns, so ny comes from shape(0) and nx
    // from shape(1). With the two swapped, the row-major values would be read with the wrong row
    // length.
    grid.ny = static_cast<std::size_t>(values.shape(0));
    grid.nx = static_cast<std::size_t>(values.shape(1));
    grid.dx = dx;
    grid.dy = dy;
    // The grid gets its own copy while the GIL is still held, so the run below does not depend on
    // the caller's array.
    grid.z.assign(values.data(), values.data() + values.size());
    for (double v : grid.z)
        if (std::isinf(v)) throw InputError("the grid holds an infinite value (holes are NaN)");
    std::vector<std::string> warnings;
    GridRunInfo info;
    std::vector<double> result;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        // Taken after g_runs, in the same order as in gridPoissonOf, so two grid runs cannot each
        // hold the lock the other waits for. Being exclusive, it waits for the cut-off and
        // spectrum calls that hold it shared.
        std::unique_lock planner(g_plannerThreads);
        const OneFftwThread reset;
        if (autoLowPass) {
            const RadialSpectrum spectrum = radialSpectrum(grid, options.threads);
            wavelength = spectrum.cutoffWavelength;
            // Finding no cut-off is not an error: the grid is transformed without a low-pass and
            // the warning gives the reason.
            if (!wavelength) warnings.push_back("`lowpass=auto`: no cut-off, " + spectrum.reason);
        }
        // The low-pass joins the chain as one more kernel after the caller's steps. Nothing is
        // added to `resolved`, so the unit and the list of types in the report come from the
        // caller's steps alone.
        if (wavelength) chain.push_back(gridLowPass(*wavelength, order, grid.dx, grid.dy));
        result = transformGrid(grid, chain, options, &info);
    }
    // The result's unit as `brisandel grid` writes it; empty for none.
    std::vector<TransformType> codes;
    for (const ResolvedTransform& t : resolved) codes.push_back(t.code);
    const std::string unit = gridResultUnit(filter, codes, unitIn);

    py::dict report;
    report["grid_columns"] = grid.nx;
    report["grid_rows"] = grid.ny;
    report["cell_x_m"] = grid.dx;
    report["cell_y_m"] = grid.dy;
    report["padded_columns"] = info.paddedNx;
    report["padded_rows"] = info.paddedNy;
    report["holes_filled"] = info.holes;
    report["trend_mean"] = info.trendMean;
    report["trend_gradient_x"] = info.gradientX;
    report["trend_gradient_y"] = info.gradientY;
    report["largest_gain"] = info.largestGain;
    report["cutoff_wavelength"] = wavelength ? py::object(py::float_(*wavelength)) : py::none();
    py::list types;
    for (const ResolvedTransform& t : resolved) types.append(t.info->name);
    report["types"] = types;
    report["unit"] = unit;
    report["threads"] = options.threads;
    report["warnings"] = warnings;
    py::array_t<double> out = arrayOf(std::move(result));
    // The result is flat and row-major, so reshaping restores the grid's layout without moving
    // values. It needs exactly rows times columns of them: 12 for a grid of 3 rows by 4 columns.
    return py::make_tuple(out.reshape({values.shape(0), values.shape(1)}), report);
}

// `brisandel grid poisson`'s windows on two grids of the same cells (row
// order as for gridTransform).
py::dict gridPoissonOf(const Array2& gravity, const Array2& magnetic, double dx, double dy, double fieldDeclination,
                       double fieldInclination, const std::string& magType, std::optional<double> magDeclination,
                       std::optional<double> magInclination, bool solveDirection, double window,
                       std::optional<double> taper, std::optional<double> zeros, std::optional<int> threads)
{
    if (gravity.ndim() != 2 || magnetic.ndim() != 2) throw py::type_error("grids are 2-D");
    checkSetting("field_declination", fieldDeclination);
    checkSetting("field_inclination", fieldInclination);
    checkSetting("window", window);
    GridPoissonSettings settings;
    settings.fieldDeclination = fieldDeclination;
    settings.fieldInclination = fieldInclination;
    settings.arbitrary = arbitraryMagnetization(magType);
    if (solveDirection && settings.arbitrary)
        throw InputError("`solve_direction` finds the magnetization's direction: it takes no `mag_type=arbitrary`");
    settings.magDeclination = magDeclination.value_or(fieldDeclination);
    settings.magInclination = magInclination.value_or(fieldInclination);
    // Checked after the fall-back to the field's direction, so the pair is tested under these
    // names whether it was given or taken over.
    checkSetting("mag_declination", settings.magDeclination);
    checkSetting("mag_inclination", settings.magInclination);
    settings.solveDirection = solveDirection;
    settings.window = window;
    if (taper) settings.transform.taper = checkSetting(gridSetting("taper"), *taper);
    if (zeros) settings.transform.zeros = checkSetting("zeros", *zeros);
    settings.transform.threads = threadsOf(threads);
    // Makes each grid with the one pair of cell sizes, since the windows compare the two cell by
    // cell. Holes stay NaN; an infinity is refused.
    auto gridOf = [&](const Array2& a) {
        GridValues g;
        g.ny = static_cast<std::size_t>(a.shape(0));
        g.nx = static_cast<std::size_t>(a.shape(1));
        g.dx = dx;
        g.dy = dy;
        g.z.assign(a.data(), a.data() + a.size());
        for (double v : g.z)
            if (std::isinf(v)) throw InputError("a grid holds an infinite value (holes are NaN)");
        return g;
    };
    const GridValues g = gridOf(gravity), m = gridOf(magnetic);
    GridPoissonResult r;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        std::unique_lock planner(g_plannerThreads);
        const OneFftwThread reset;
        r = gridPoisson(g, m, settings);
    }
    const std::vector<py::ssize_t> shape{gravity.shape(0), gravity.shape(1)};
    // Moves the vector out of `r`, so each field can be turned into an array once only. All take
    // gravity's shape.
    auto grid = [&](std::vector<double>& v) { return arrayOf(std::move(v)).reshape(shape); };
    py::dict out;
    out["ratio"] = grid(r.ratio);
    out["intercept"] = grid(r.intercept);
    out["correlation"] = grid(r.correlation);
    out["ratio_error"] = grid(r.ratioError);
    out["misfit"] = grid(r.misfit);
    out["magnetic_range"] = grid(r.magneticRange);
    out["pseudomag_range"] = grid(r.pseudoRange);
    out["depth_scale"] = grid(r.depthScale);
    out["window_short"] = grid(r.windowShort);
    out["status"] = grid(r.status);
    // The keys for the direction and its errors are present only if it was solved for.
    if (solveDirection) {
        out["declination"] = grid(r.declination);
        out["inclination"] = grid(r.inclination);
        out["declination_error"] = grid(r.declinationError);
        out["inclination_error"] = grid(r.inclinationError);
    }
    out["magnetic_noise_nt"] = r.noise;
    // The half-width counts the cells on either side of the middle one, so the full width is odd:
    // a half-width of 3 gives 7 columns.
    out["window_columns"] = 2 * r.halfX + 1;
    out["window_rows"] = 2 * r.halfY + 1;
    out["threads"] = settings.transform.threads;
    return out;
}

// One row of the table of settings in Python's words.
py::dict settingRow(const Setting& s)
{
    py::dict row;
    row["name"] = s.name;
    // Indexed by the enum's numeric value, so the names must stay in the order in which
    // SettingKind is declared. A kind added there needs its name here, or the lookup runs past the
    // end.
    static const char* const kinds[] = {"number", "whole", "choice", "text", "flag"};
    row["kind"] = kinds[static_cast<int>(s.kind)];
    row["unit"] = s.unit;
    row["value"] = s.value;
    row["choices"] = settingChoices(s);
    // Tied in the same way to the order of the rule's enum.
    static const char* const rules[] = {"finite", "positive", "non_negative", "between"};
    row["rule"] = rules[static_cast<int>(s.rule)];
    row["low"] = s.low;
    row["high"] = s.high;
    row["range"] = s.range;
    row["default"] = s.fallback;
    row["help"] = pythonText(s.help);
    return row;
}

// The table of settings in Python's words, for the docstrings and the
// keywords' checks of the package; a grid's own meaning of a setting, where
// it has one, as the row's "grid".
py::list settingList()
{
    py::list out;
    for (const Setting& s : settingTable()) {
        py::dict row = settingRow(s);
        // Bound by reference on purpose. gridSetting returns the table's own row when a grid has
        // no separate meaning, and the next line detects that by comparing addresses; a copy would
        // differ every time.
        const Setting& grid = gridSetting(s.name);
        row["grid"] = &grid == &s ? py::object(py::none()) : py::object(settingRow(grid));
        out.append(row);
    }
    return out;
}

py::list transformList()
{
    py::list out;
    for (const TransformInfo& t : transformTable()) {
        py::dict row;
        row["name"] = t.name;
        row["code"] = static_cast<std::int32_t>(t.code);
        // A code of 0 stands for a transform without an arbitrary-magnetization variant and is
        // shown as None.
        row["arbitrary_code"] = t.arbitraryCode ? py::object(py::int_(t.arbitraryCode)) : py::object(py::none());
        row["inputs"] = pythonText(t.inputs);
        row["unit"] = t.unit;
        out.append(row);
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_brisandel, m)
{
    m.doc() = "Brisandel's host library: kernel transforms, the plug-in's filter and the reference field";
    m.attr("__version__") = BRISANDEL_VERSION;
    // Where the plug-in sits relative to this file: in the build tree, then
    // as installed.
    m.attr("default_max_gap") = kDefaultMaxGap;
    m.attr("plugin_candidates") = py::make_tuple(BRISANDEL_PLUGIN_FROM_BUILD, BRISANDEL_PLUGIN_FROM_INSTALL);
    // Turns InputError into ValueError, with the setting names in the message rewritten as
    // keywords. Other exceptions leave the try block again, and pybind11 passes them on to its
    // other translators, so the py::type_error thrown above still arrives as TypeError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const InputError& e) {
            PyErr_SetString(PyExc_ValueError, pythonText(e.what()).c_str());
        }
    });
    // No constructor is bound, so Python gets a Lines only from the two static factories, which
    // check the input first. The named arguments have no defaults here: the caller passes each
    // one, with None for an unset optional.
    py::class_<Lines>(m, "Lines")
        .def_static("from_columns", &linesFromColumns, py::arg("source"), py::arg("value_name"), py::arg("values"),
                    py::arg("x"), py::arg("y"), py::arg("geographic"), py::arg("line_ids"), py::arg("line_names"),
                    py::arg("interval"), py::arg("azimuth"), py::arg("resample"), py::arg("max_gap"),
                    py::arg("on_long_gap"), py::arg("on_bad_line"), py::arg("nodata"), py::arg("action"))
        .def_static("from_ragged", &linesFromRagged, py::arg("values"), py::arg("offsets"), py::arg("intervals"),
                    py::arg("azimuths"), py::arg("max_gap"), py::arg("on_long_gap"), py::arg("action"))
        .def_property_readonly("value_name", [](const Lines& l) { return l.valueName; })
        .def("line_table", &lineTable)
        .def("cutoffs", &lineCutoffs, py::arg("threads"))
        .def("poisson", &linesPoisson, py::arg("magnetic"), py::arg("field_declination"), py::arg("field_inclination"),
             py::arg("mag_type"), py::arg("mag_declination"), py::arg("mag_inclination"), py::arg("solve_direction"),
             py::arg("step"), py::arg("window"), py::arg("min_correlation"), py::arg("trend"), py::arg("min_amplitude"),
             py::arg("direction_frame"), py::arg("lowpass"), py::arg("lowpass_order"), py::arg("survey_cutoff"),
             py::arg("pad"), py::arg("taper"), py::arg("threads"))
        .def("spectrum", &linesSpectrum, py::arg("other"), py::arg("band"), py::arg("on_bad_line"), py::arg("threads"))
        .def("transform", &linesTransform, py::arg("steps"), py::arg("max_gain"), py::arg("lowpass"),
             py::arg("lowpass_order"), py::arg("survey_cutoff"), py::arg("pad"), py::arg("taper"), py::arg("threads"))
        .def("pseudo_magnetic", &linesPseudoMagnetic, py::arg("settings"), py::arg("lowpass"), py::arg("lowpass_order"),
             py::arg("survey_cutoff"), py::arg("pad"), py::arg("taper"), py::arg("threads"), py::arg("plugin"));
    m.def("choose_columns", &columnChoice, py::arg("header"), py::arg("numeric"), py::arg("column"),
          py::arg("line_column"), py::arg("x_column"), py::arg("y_column"), py::arg("lon_column"),
          py::arg("lat_column"), py::arg("source"), py::arg("action"));
    m.def("transform_channel", &transformChannelOf, py::arg("steps"), py::arg("lowpass"), py::arg("value_name"));
    // The name needs only the low-pass request, so order and survey cut-off are passed as unset.
    m.def("filter_channel", [](const py::object& lowpass) {
        return python::filterChannel(lowPassOf(lowpass, std::nullopt, std::nullopt).request);
    });
    m.def("median_cutoff", &medianCutoff, py::arg("wavelengths"));
    // The calling thread's default for calls that name no threads (0: the
    // machine's); returns the one replaced.
    m.def("set_call_threads", &python::setCallThreads, py::arg("threads"));
    // Gives the number of threads that a call without the keyword would use now, as threadsOf
    // works it out, and not the stored setting.
    m.def("call_threads", [] { return threadCount(python::callThreads()); });
    m.def("igrf", &referenceFields, py::arg("longitude"), py::arg("latitude"), py::arg("altitude"), py::arg("date"));
    m.def("transforms", &transformList);
    m.def("settings", &settingList);
    m.def(
        "rendered", [](const std::string& text) { return pythonText(text); }, py::arg("text"));
    m.def("grid_poisson", &gridPoissonOf, py::arg("gravity"), py::arg("magnetic"), py::arg("dx"), py::arg("dy"),
          py::arg("field_declination"), py::arg("field_inclination"), py::arg("mag_type"), py::arg("mag_declination"),
          py::arg("mag_inclination"), py::arg("solve_direction"), py::arg("window"), py::arg("taper"), py::arg("zeros"),
          py::arg("threads"));
    m.def("grid_transform", &gridTransform, py::arg("values"), py::arg("dx"), py::arg("dy"), py::arg("steps"),
          py::arg("max_gain"), py::arg("lowpass"), py::arg("lowpass_order"), py::arg("taper"), py::arg("zeros"),
          py::arg("direction"), py::arg("threads"), py::arg("unit"), py::arg("filter"));
    m.def(
        "geographic_spacing",
        [](std::size_t rows, double west, double north, double cellX, double cellY) {
            const python::GridSpacing s = python::geographicSpacing(rows, west, north, cellX, cellY);
            // The warnings are part of the returned tuple, so it is up to the Python caller to
            // issue them.
            return py::make_tuple(s.dx, s.dy, s.warnings);
        },
        py::arg("rows"), py::arg("west"), py::arg("north"), py::arg("cell_x"), py::arg("cell_y"));
}
