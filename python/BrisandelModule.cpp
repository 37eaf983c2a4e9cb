// The `brisandel._brisandel` extension: numpy arrays in and out of the host's
// library. The behaviour (preconditioning, the pipeline, transform settings,
// the plug-in host, the reference field) is the command-line host's own code;
// this file converts arrays, arguments and errors. The package's __init__.py
// checks shapes and dtypes and gives the documented signatures.
#include "Errors.h"
#include "LineInput.h"
#include "Pipeline.h"
#include "PluginHost.h"
#include "Profile.h"
#include "ReferenceField.h"
#include "TransformSettings.h"
#include "io/Numbers.h"

#include <IGRFVector.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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

// "field_declination" -> "--field-declination", as the command line names it.
std::string optionName(const std::string& key)
{
    std::string name = "--" + key;
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

double finiteSetting(const std::string& key, const py::handle& value)
{
    if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)))
        throw py::type_error(key + " must be a real number, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    const double v = value.cast<double>();
    if (!std::isfinite(v)) throw InputError(optionName(key) + ": '" + formatNumber(v) + "' is not a finite number");
    return v;
}

bool arbitraryMagnetization(const std::string& magType)
{
    std::string t;
    for (char c : magType) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (t != "induced" && t != "arbitrary")
        throw InputError("--mag-type: '" + magType + "' is not induced or arbitrary");
    return t == "arbitrary";
}

// Unset: the hosts' own defaults.
PadOptions padOptions(const std::optional<std::string>& mode, std::optional<double> taper)
{
    PadOptions pad;
    if (mode) pad.mode = padModeNamed(*mode);
    if (taper) {
        if (!(*taper >= 0.0 && *taper <= 1.0))
            throw InputError("--taper is a fraction of the line between 0 and 1, not " + formatNumber(*taper));
        pad.taper = *taper;
    }
    return pad;
}

unsigned threadsOf(std::optional<int> threads)
{
    if (threads && (*threads < 1 || *threads > 256))
        throw InputError("--threads: '" + std::to_string(*threads) + "' is not a whole number from 1 to 256");
    return threadCount(threads ? static_cast<unsigned>(*threads) : 0u);
}

// Lines x samples as the host's prepared input: one row per value, row
// i * samples + j, each line with its interval and azimuth.
PreparedInput linesOf(const Array2& values, double interval, const std::vector<double>& azimuths)
{
    if (!(interval > 0.0) || !std::isfinite(interval))
        throw InputError("--interval: '" + formatNumber(interval) + "' is not a positive finite number");
    const auto lines = static_cast<std::size_t>(values.shape(0));
    const auto samples = static_cast<std::size_t>(values.shape(1));
    if (samples != 0 && lines > std::numeric_limits<std::uint32_t>::max() / samples)
        throw InputError("cannot filter 'values': more than 2^32 values");
    PreparedInput in;
    in.table.source = "values";
    in.valueName = "values";
    in.values.assign(values.data(), values.data() + lines * samples);
    for (double v : in.values)
        if (std::isinf(v)) throw InputError("cannot filter 'values': an infinite value (gaps are NaN)");
    in.lines.resize(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        ProfileLine& line = in.lines[i];
        if (values.ndim() == 2 && lines > 1) line.name = std::to_string(i);
        line.interval = interval;
        line.azimuth = azimuths[i];
        if (!std::isfinite(line.azimuth))
            throw InputError("--azimuth: '" + formatNumber(line.azimuth) + "' is not a finite number");
        line.rows.resize(samples);
        for (std::size_t j = 0; j < samples; ++j) line.rows[j] = static_cast<std::uint32_t>(i * samples + j);
    }
    return in;
}

// As the command line's --max-gap and --on-long-gap: empty ends trimmed,
// gaps of more than maxGap samples fail the run or split the line into
// parts transformed separately (the gap's results NaN). maxGap < 0: none.
void applyGapRules(PreparedInput& in, long long maxGap, const std::string& onLongGap, std::size_t samples)
{
    if (onLongGap != "fail" && onLongGap != "split")
        throw InputError("--on-long-gap: '" + onLongGap + "' is not fail or split");
    std::vector<ProfileLine> lines;
    std::vector<double> v;
    for (ProfileLine& line : in.lines) {
        trimEmptyEnds(line, in.values);
        if (maxGap < 0) {
            lines.push_back(std::move(line));
            continue;
        }
        v.clear();
        for (std::uint32_t r : line.rows) v.push_back(in.values[r]);
        const std::vector<LinePart> parts = partsBetweenLongGaps(v, static_cast<std::size_t>(maxGap));
        if (parts.size() == 1) {
            lines.push_back(std::move(line));
            continue;
        }
        if (onLongGap == "fail")
            throw InputError("cannot transform 'values': " + lineLabel(line) + " has a gap of " +
                             std::to_string(parts[1].first - parts[0].end) + " samples (from sample " +
                             std::to_string(line.rows[parts[0].end] % samples) + "), more than max_gap " +
                             std::to_string(maxGap) +
                             " (give on_long_gap='split' to transform the parts between such gaps separately, or "
                             "a larger max_gap)");
        for (std::size_t k = 0; k < parts.size(); ++k) {
            ProfileLine part;
            part.name = line.name;
            part.part = k + 1;
            part.interval = line.interval;
            part.azimuth = line.azimuth;
            part.rows.assign(line.rows.begin() + static_cast<std::ptrdiff_t>(parts[k].first),
                             line.rows.begin() + static_cast<std::ptrdiff_t>(parts[k].end));
            trimEmptyEnds(part, in.values);
            lines.push_back(std::move(part));
        }
    }
    in.lines = std::move(lines);
}

// A line whose every result overflowed (an extreme height, order or
// value) is an error, as on the command line, never an array of NaN.
void requireFiniteResults(const PreparedInput& in, const std::vector<double>& result)
{
    for (const ProfileLine& line : in.lines) {
        bool given = false, any = false;
        for (std::uint32_t r : line.rows) {
            if (!std::isfinite(in.values[r])) continue;
            given = true;
            any = any || std::isfinite(result[r]);
        }
        if (given && !any) throw InputError(noFiniteResult("values", line, "transform"));
    }
}

py::array_t<double> arrayOf(std::vector<double>&& result, const Array2& like)
{
    auto* data = new std::vector<double>(std::move(result));
    py::capsule owner(data, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>({like.shape(0), like.shape(1)}, data->data(), owner);
}

// One step of a chain: a type (name or code) and its settings by keyword.
using Step = std::pair<std::string, py::dict>;

KernelSettings stepSettings(const Step& step)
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
        if (value.is_none()) continue;
        if (key == "mag_type") {
            if (!py::isinstance<py::str>(value)) throw py::type_error("mag_type must be 'induced' or 'arbitrary'");
            arbitrary = arbitraryMagnetization(value.cast<std::string>());
            continue;
        }
        auto it = kInputs.find(key);
        if (it == kInputs.end()) throw py::type_error("transform() got an unexpected setting '" + key + "'");
        inputs.*(it->second) = finiteSetting(key, value);
    }
    return kernelSettings(resolveTransform(step.first, arbitrary), inputs);
}

py::array_t<double> transformValues(const Array2& values, double interval, const std::vector<double>& azimuths,
                                    const std::vector<Step>& steps, std::optional<double> maxGain,
                                    const std::optional<std::string>& pad, std::optional<double> taper,
                                    std::optional<int> threads, long long maxGap, const std::string& onLongGap)
{
    if (steps.empty()) throw InputError("transform needs --type (see --list)");
    std::vector<KernelSettings> chain;
    for (const Step& s : steps) chain.push_back(stepSettings(s));
    if (maxGain && !std::isfinite(*maxGain))
        throw InputError("--max-gain: '" + formatNumber(*maxGain) + "' is not a finite number");
    checkMaxGain(maxGain);
    PipelineOptions pipeline;
    pipeline.pad = padOptions(pad, taper);
    pipeline.threads = threadsOf(threads);
    PreparedInput input = linesOf(values, interval, azimuths);
    applyGapRules(input, maxGap, onLongGap, static_cast<std::size_t>(values.shape(1)));
    std::vector<double> result;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        result = transformLines(input, chain, maxGain, pipeline);
    }
    requireFiniteResults(input, result);
    return arrayOf(std::move(result), values);
}

// The plug-in and its panel live on one thread of their own for the life of
// the process: the framework belongs to the first thread that uses it, the
// module makes its panel once, and Python may call from any thread.
class PluginThread {
public:
    static PluginThread& instance()
    {
        // Never destroyed: the module stays loaded until the process ends.
        static PluginThread* thread = new PluginThread;
        return *thread;
    }

    void run(const std::string& pluginPath, const std::function<void(PluginHost&)>& job)
    {
        std::packaged_task<void()> task([this, &pluginPath, &job] { job(host(pluginPath)); });
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(task));
        }
        cv_.notify_one();
        done.get();
    }

private:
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
                cv_.wait(lock, [&] { return !jobs_.empty(); });
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            task();
        }
    }

    PluginHost& host(const std::string& pluginPath)
    {
        if (host_ && pluginPath != loaded_)
            throw InputError("cannot load the plug-in '" + pluginPath + "': this process uses '" + loaded_ + "'");
        if (!host_) {
            std::lock_guard date(g_modelDate);
            auto made = std::make_unique<PluginHost>(pluginPath, defaultProfilePath());
            made->initialise();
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

py::array_t<double> pseudoMagneticValues(const Array2& values, double interval, const std::vector<double>& azimuths,
                                         const py::dict& settings, const std::optional<std::string>& pad,
                                         std::optional<double> taper, std::optional<int> threads,
                                         const std::string& pluginPath, long long maxGap, const std::string& onLongGap)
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
    if (settings.contains("mag_type")) {
        py::object t = settings["mag_type"];
        if (!py::isinstance<py::str>(t)) throw py::type_error("mag_type must be 'induced' or 'arbitrary'");
        panel.magType = arbitraryMagnetization(t.cast<std::string>()) ? 1 : 0;
    }
    if (auto problems = panelSettingProblems(panel); !problems.empty()) throw InputError(problems.front());
    PipelineOptions pipeline;
    pipeline.pad = padOptions(pad, taper);
    pipeline.threads = threadsOf(threads);
    PreparedInput input = linesOf(values, interval, azimuths);
    applyGapRules(input, maxGap, onLongGap, static_cast<std::size_t>(values.shape(1)));
    std::vector<double> result;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard lock(g_runs);
        PluginThread::instance().run(
            pluginPath, [&](PluginHost& host) { result = filterThroughPlugin(host, input, panel, pipeline); });
    }
    requireFiniteResults(input, result);
    return arrayOf(std::move(result), values);
}

// date: None for the model's own (VELMORA_DATE or today), YYYY-MM-DD, or a
// decimal year.
py::tuple referenceFields(const py::array_t<double, py::array::c_style | py::array::forcecast>& longitude,
                          const py::array_t<double, py::array::c_style | py::array::forcecast>& latitude,
                          const py::array_t<double, py::array::c_style | py::array::forcecast>& altitude,
                          const py::object& date)
{
    const auto n = static_cast<std::size_t>(longitude.size());
    std::vector<py::ssize_t> shape(longitude.shape(), longitude.shape() + longitude.ndim());
    py::array_t<double> d(shape), i(shape), f(shape);
    double* dp = d.mutable_data();
    double* ip = i.mutable_data();
    double* fp = f.mutable_data();
    std::lock_guard lock(g_modelDate);
    struct Restore {
        ~Restore() { CIGRFVector::ClearModelDate(); }
    } restore;
    if (date.is_none()) {
        CIGRFVector::ClearModelDate();
    } else if (py::isinstance<py::str>(date)) {
        fixModelDate(parseDate(date.cast<std::string>(), "--date"));
    } else {
        const double t = date.cast<double>();
        if (!std::isfinite(t)) throw InputError("--date: '" + formatNumber(t) + "' is not a finite decimal year");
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

py::list transformList()
{
    py::list out;
    for (const TransformInfo& t : transformTable()) {
        py::dict row;
        row["name"] = t.name;
        row["code"] = static_cast<std::int32_t>(t.code);
        row["arbitrary_code"] = t.arbitraryCode ? py::object(py::int_(t.arbitraryCode)) : py::object(py::none());
        row["inputs"] = t.inputs;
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
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const InputError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    m.def("transform", &transformValues, py::arg("values"), py::arg("interval"), py::arg("azimuths"), py::arg("steps"),
          py::arg("max_gain"), py::arg("pad"), py::arg("taper"), py::arg("threads"), py::arg("max_gap"),
          py::arg("on_long_gap"));
    m.def("pseudo_magnetic", &pseudoMagneticValues, py::arg("values"), py::arg("interval"), py::arg("azimuths"),
          py::arg("settings"), py::arg("pad"), py::arg("taper"), py::arg("threads"), py::arg("plugin"),
          py::arg("max_gap"), py::arg("on_long_gap"));
    m.def("igrf", &referenceFields, py::arg("longitude"), py::arg("latitude"), py::arg("altitude"), py::arg("date"));
    m.def("transforms", &transformList);
}
