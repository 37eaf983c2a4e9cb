#include "PluginHost.h"

#include "core/Errors.h"
#include "ReferenceField.h"
#include "core/TransformSettings.h"
#include "io/Numbers.h"

#include <stdexcept>
#include <AfxWin.h>
#include <IGRFVector.h>
#include <QuorvelControls.h>
#include <UserInput.h>

#include <dlfcn.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace brisandel {

namespace fs = std::filesystem;

bool PanelSettings::empty() const
{
    return !magType && !fieldDeclination && !fieldInclination && !fieldIntensity && !magDeclination &&
           !magInclination && !density && !susceptibility;
}

std::vector<std::string> pluginSearchPaths()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {"brisandel.so"};
    const fs::path dir = exe.parent_path();
    std::vector<std::string> paths;
    for (const fs::path& p :
         {dir / ".." / "lib" / "brisandel.so", dir / "brisandel.so", dir / ".." / "lib" / "brisandel" / "brisandel.so"})
        paths.push_back(p.lexically_normal().string());
    return paths;
}

std::string defaultPluginPath()
{
    const std::vector<std::string> paths = pluginSearchPaths();
    std::error_code ec;
    for (const std::string& p : paths)
        if (fs::exists(p, ec)) return p;
    return paths.front();
}

std::string findPlugin()
{
    const std::vector<std::string> paths = pluginSearchPaths();
    std::error_code ec;
    std::string looked;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (fs::exists(paths[i], ec)) return paths[i];
        looked += (i == 0 ? "" : i + 1 == paths.size() ? " or " : ", ") + paths[i];
    }
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    throw InputError("cannot find the plug-in brisandel.so beside the program" +
                     (ec ? std::string() : std::string(" ").append(exe.string())) + ": it is not " + looked +
                     " (give `plugin` FILE, or run the program where it was built or installed)");
}

std::string defaultProfilePath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return (fs::path(xdg) / "brisandel" / "profile.ini").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".config" / "brisandel" / "profile.ini").string();
}

std::string userNotation(double value)
{
    std::string text = formatNumber(value);
    char decimal[8] = ".";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal) < 2) decimal[0] = '.';
    // C text has no digit groups, so the user's thousands separator never
    // needs to appear; only the point is the user's.
    for (char& c : text)
        if (c == '.') c = decimal[0];
    return text;
}

namespace {

const char* optionOfControl(int id)
{
    switch (id) {
    case IDC_FIELD_DECLINATION: return "`field_declination`";
    case IDC_FIELD_INCLINATION: return "`field_inclination`";
    case IDC_FIELD_INTENSITY: return "`field_intensity`";
    case IDC_MAG_DECLINATION: return "`mag_declination`";
    case IDC_MAG_INCLINATION: return "`mag_inclination`";
    case IDC_DENSITY: return "`density`";
    case IDC_SUSCEPTIBILITY: return "`susceptibility`";
    default: return nullptr;
    }
}

// Answers what the framework would show a user. The number prompt cannot
// be answered usefully without a person, so it is recorded and the command
// fails after the call that raised it; the reference-field editor is filled
// with the location asked for.
class HostPrompts : public CPromptHandler {
public:
    int OnMessageBox(const char* text, UINT type, UINT) override
    {
        if (failure.empty()) {
            failure = text ? text : "";
            CWnd* focus = CWnd::GetFocus();
            focusId = focus ? focus->GetDlgCtrlID() : 0;
        }
        // The first button: OK, or Yes. Nothing here asks a question whose
        // answer would change data.
        switch (type & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL: return IDYES;
        default: return IDOK;
        }
    }

    void OnModalDialog(CDialog& dlg) override
    {
        if (dlg.m_nIDTemplate != IDD_VELMORA_EDIT || !location) {
            if (failure.empty())
                failure = "it opened a window that needs a person to answer it (window " +
                          std::to_string(dlg.m_nIDTemplate) + ")";
            UserClick(&dlg, IDCANCEL);
            return;
        }
        const auto& loc = *location;
        const int ids[3] = {IDC_VELMORA_LONGITUDE, IDC_VELMORA_LATITUDE, IDC_VELMORA_ALTITUDE};
        const char* names[3] = {"longitude", "latitude", "altitude"};
        for (std::size_t k = 0; k < 3; ++k) {
            if (!UserTypeText(&dlg, ids[k], editorNotation(loc[k]).c_str())) {
                failure = std::string("its location window took no ") + names[k] + " (" + editorNotation(loc[k]) + ")";
                UserClick(&dlg, IDCANCEL);
                return;
            }
        }
        UserClick(&dlg, IDOK);
        // The editor stays open, with the reason shown, when it does not
        // take the location.
        if (IsWindow(dlg.m_hWnd) && IsWindowVisible(dlg.m_hWnd)) {
            CWnd* status = dlg.GetDlgItem(IDC_VELMORA_STATUS);
            std::string reason;
            if (status) reason = GetWindowSnapshot(status).text;
            if (!reason.empty() && failure.empty()) {
                failure = "the reference field cannot be computed there: " + reason;
                UserClick(&dlg, IDCANCEL);
            }
        }
    }

    // The editor reads C notation, like the framework's own number fields.
    static std::string editorNotation(double v) { return formatNumber(v); }

    std::optional<std::array<double, 3>> location;
    std::string failure;
    int focusId = 0;
};

// The change callback's value points here.
struct ChangeSink {
    int count = 0;
    std::function<void()> listener;
};

void notifyParamsChanged(std::uintptr_t arg)
{
    auto* sink = reinterpret_cast<ChangeSink*>(arg);
    ++sink->count;
    if (sink->listener) sink->listener();
}

template <typename Fn>
Fn resolve(void* handle, const char* name, std::vector<std::string>& missing)
{
    void* p = dlsym(handle, name);
    if (!p) missing.emplace_back(name);
    return reinterpret_cast<Fn>(p);
}

}  // namespace

struct PluginHost::Impl {
    CWinApp app{"Brisandel"};
    CWnd mainWindow;
    HostPrompts prompts;
    CPromptHandler* previousPrompts = nullptr;
    std::string pluginPath;
    void* handle = nullptr;
    CDialog* panel = nullptr;
    ChangeSink paramsChanged;

    GetFilterNameFn GetFilterName = nullptr;
    GetShortFilterNameFn GetShortFilterName = nullptr;
    IsLineFilterFn IsLineFilter = nullptr;
    FFTFilterFn FFTFilter = nullptr;
    FilterOptionsFn FilterOptions = nullptr;
    InitialiseFn Initialise = nullptr;
    ShowPropertiesFn ShowProperties = nullptr;
    DataLoadedFn DataLoaded = nullptr;
    RunFilter2Fn RunFilter2 = nullptr;
};

PluginHost::PluginHost(const std::string& pluginPath, const std::string& profilePath) : impl_(std::make_unique<Impl>())
{
    auto& m = *impl_;
    m.pluginPath = pluginPath;
    m.app.SetProfilePath(profilePath.c_str());
    RECT rect{0, 0, 640, 480};
    if (!m.mainWindow.Create(nullptr, "Brisandel", WS_CAPTION | WS_SYSMENU, rect, nullptr, 0))
        throw std::runtime_error("cannot make the host's main window");
    m.app.m_pMainWnd = &m.mainWindow;

    std::error_code ec;
    const fs::file_status status = fs::status(pluginPath, ec);
    if (!fs::exists(status))
        throw InputError("cannot load the plug-in '" + pluginPath + "': no such file (see `plugin`)");
    // dlopen would wait on a pipe for ever and read a device without end.
    if (!fs::is_regular_file(status))
        throw InputError("cannot load the plug-in '" + pluginPath + "': it is not a regular file (see `plugin`)");
    // The module is never unloaded: its panel object lives until the process
    // ends and its window is a child of ours.
    // A name without a slash would send dlopen down the library search path
    // (the program's run path first) to some other file of that name.
    const std::string openPath = pluginPath.find('/') == std::string::npos ? "./" + pluginPath : pluginPath;
    m.handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) {
        const char* why = dlerror();
        throw InputError("cannot load the plug-in '" + pluginPath + "': " + (why ? why : "unknown reason"));
    }
    std::vector<std::string> missing;
    m.GetFilterName = resolve<GetFilterNameFn>(m.handle, "GetFilterName", missing);
    m.GetShortFilterName = resolve<GetShortFilterNameFn>(m.handle, "GetShortFilterName", missing);
    m.IsLineFilter = resolve<IsLineFilterFn>(m.handle, "IsLineFilter", missing);
    m.FFTFilter = resolve<FFTFilterFn>(m.handle, "FFTFilter", missing);
    m.FilterOptions = resolve<FilterOptionsFn>(m.handle, "FilterOptions", missing);
    m.Initialise = resolve<InitialiseFn>(m.handle, "Initialise", missing);
    m.ShowProperties = resolve<ShowPropertiesFn>(m.handle, "ShowProperties", missing);
    m.DataLoaded = resolve<DataLoadedFn>(m.handle, "DataLoaded", missing);
    m.RunFilter2 = resolve<RunFilter2Fn>(m.handle, "RunFilter2", missing);
    if (!missing.empty()) {
        std::string list;
        for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
        throw InputError("cannot use the plug-in '" + pluginPath + "': it does not export " + list);
    }
    if (m.IsLineFilter() != 1 || m.FFTFilter() != 1)
        throw InputError("cannot use the plug-in '" + pluginPath + "': it is not a line filter of the FFT kind");
    // Last, so that a host that failed to start leaves no handler of its
    // own behind in the framework.
    m.previousPrompts = AfxSetPromptHandler(&m.prompts);
}

PluginHost::~PluginHost()
{
    auto& m = *impl_;
    m.mainWindow.DestroyWindow();
    AfxSetPromptHandler(m.previousPrompts);
}

std::string PluginHost::filterName() const
{
    const char* name = impl_->GetFilterName();
    return name ? name : "";
}

void PluginHost::checkPrompts(const std::string& during)
{
    auto& p = impl_->prompts;
    if (p.failure.empty()) return;
    std::string message = p.failure;
    p.failure.clear();
    // The framework's message ends as a sentence would.
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    // A field that would not take its value: the option and the value.
    if (const char* option = optionOfControl(p.focusId))
        throw InputError(std::string(option) + " " + fieldText(p.focusId) + ": the plug-in refused the value (" +
                         message + ")");
    throw InputError("the plug-in stopped " + during + ": " + message);
}

void PluginHost::initialise()
{
    auto& m = *impl_;
    int made = m.Initialise(&m.mainWindow, &notifyParamsChanged, reinterpret_cast<std::uintptr_t>(&m.paramsChanged), 0);
    checkPrompts("while it started");
    if (!made) throw InputError("the plug-in '" + m.pluginPath + "' could not make its settings panel");
    m.panel = FindChildDialog(&m.mainWindow, IDD_QUORVEL);
    if (!m.panel) throw InputError("the plug-in '" + m.pluginPath + "' started without its settings panel");
}

void PluginHost::setIgrfLocation(double longitude, double latitude, double altitude)
{
    auto& m = *impl_;
    // The profile's folder must exist for the panel's write to succeed.
    std::error_code ec;
    fs::path profile = m.app.GetProfilePath();
    if (profile.has_parent_path()) fs::create_directories(profile.parent_path(), ec);
    const std::string path = m.app.GetProfilePath();
    CString problem;
    if (!m.app.CheckProfileFile(&problem))
        throw InputError("will not write the profile '" + path + "': " + static_cast<const char*>(problem) +
                         " (see `profile`)");
    // The panel stores the location as three entries; one update of the
    // file keeps another run's location from mixing with this one.
    if (!m.app.BeginProfileUpdate()) throw InputError("cannot write the profile '" + path + "'");
    struct Update {
        CWinApp& app;
        bool open = true;
        bool end()
        {
            open = false;
            return app.EndProfileUpdate() != FALSE;
        }
        ~Update()
        {
            if (open) app.EndProfileUpdate();
        }
    } update{m.app};
    m.prompts.location = std::array<double, 3>{longitude, latitude, altitude};
    int before = m.paramsChanged.count;
    const std::string given =
        "`igrf=" + formatNumber(longitude) + "," + formatNumber(latitude) + "," + formatNumber(altitude) + "`";
    if (!UserClick(m.panel, IDC_IGRF))
        throw InputError(given + ": the plug-in '" + m.pluginPath +
                         "' takes no location (its panel's IGRF button "
                         "does not respond)");
    m.prompts.location.reset();
    checkPrompts("at " + given);
    if (m.paramsChanged.count == before)
        throw InputError("`igrf`: the reference field is not defined at " + formatNumber(longitude) + "," +
                         formatNumber(latitude) + "," + formatNumber(altitude) + " (" + referenceModelLimits() + ")");
    if (!update.end() || m.app.GetProfileString("IGRF", "Longitude", "").IsEmpty())
        throw InputError("cannot write the profile '" + path + "'");
}

std::array<double, 3> PluginHost::storedLocation() const
{
    // The panel's reading: the longest number at the start of the text, in C
    // notation, 0 when there is none.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::array<double, 3> location{};
    const char* keys[3] = {"Longitude", "Latitude", "Altitude"};
    for (std::size_t k = 0; k < 3; ++k)
        location[k] = strtod_l(impl_->app.GetProfileString("IGRF", keys[k], "0.0").GetString(), nullptr, c);
    return location;
}

void PluginHost::typeSettings(const PanelSettings& s)
{
    auto& m = *impl_;
    // The type first: choosing "Arbitrary direction" enables the two
    // magnetization fields, and a disabled field takes no typing.
    if (s.magType && !UserChooseItem(m.panel, IDC_MAG_TYPE, *s.magType))
        throw InputError(std::string("`mag_type=") + (*s.magType == 1 ? "arbitrary" : "induced") +
                         "`: the plug-in's panel did not take it");
    const std::pair<int, const std::optional<double>*> fields[] = {
        {IDC_FIELD_DECLINATION, &s.fieldDeclination}, {IDC_FIELD_INCLINATION, &s.fieldInclination},
        {IDC_FIELD_INTENSITY, &s.fieldIntensity},     {IDC_MAG_DECLINATION, &s.magDeclination},
        {IDC_MAG_INCLINATION, &s.magInclination},     {IDC_DENSITY, &s.density},
        {IDC_SUSCEPTIBILITY, &s.susceptibility},
    };
    for (const auto& [id, value] : fields) {
        if (!*value) continue;
        if (!UserTypeText(m.panel, id, userNotation(**value).c_str()))
            throw InputError(
                std::string(optionOfControl(id)) + " " + userNotation(**value) +
                ": the plug-in's panel takes no value there" +
                (id == IDC_MAG_DECLINATION || id == IDC_MAG_INCLINATION ? " (use `mag_type=arbitrary`)" : ""));
    }
    checkPrompts("while it took the settings");
}

void PluginHost::dataLoaded(double sampleInterval)
{
    impl_->DataLoaded(sampleInterval);
    checkPrompts("at the line's sample interval of " + formatNumber(sampleInterval));
}

void PluginHost::runFilter(SpectrumBin* bins, std::int32_t n, double lineAzimuth)
{
    impl_->RunFilter2(bins, n, bins, 0, 0, 0, 0, 0, lineAzimuth);
    checkPrompts("while it filtered");
}

std::optional<double> PluginHost::fieldValue(int id) const
{
    std::string text = fieldText(id);
    char decimal[8] = ".";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal) < 2) decimal[0] = '.';
    for (char& c : text)
        if (c == decimal[0]) c = '.';
    return parseNumber(text);
}

bool PluginHost::locationStored() const
{
    const char* keys[3] = {"Longitude", "Latitude", "Altitude"};
    for (const char* key : keys)
        if (impl_->app.GetProfileString("IGRF", key, "").IsEmpty()) return false;
    return true;
}

void PluginHost::usePromptHandler(CPromptHandler* handler)
{
    AfxSetPromptHandler(handler != nullptr ? handler : &impl_->prompts);
}

void PluginHost::onParamsChanged(std::function<void()> listener)
{
    impl_->paramsChanged.listener = std::move(listener);
}

CWnd* PluginHost::mainWindow() { return &impl_->mainWindow; }

CDialog* PluginHost::panel() { return impl_->panel; }

int PluginHost::showProperties(bool show) { return impl_->ShowProperties(show ? 1 : 0); }

std::string PluginHost::fieldText(int id) const
{
    CWnd* c = impl_->panel ? impl_->panel->GetDlgItem(id) : nullptr;
    return c ? GetWindowSnapshot(c).text : std::string();
}

std::vector<std::string> panelSettingProblems(const PanelSettings& s)
{
    std::vector<std::string> problems;
    // Without "Arbitrary direction" the panel keeps a magnetization
    // direction disabled and unused.
    if ((s.magDeclination || s.magInclination) && s.magType.value_or(0) != 1)
        problems.emplace_back("`mag_declination` and `mag_inclination` need `mag_type=arbitrary`");
    if (s.density && *s.density == 0.0)
        problems.emplace_back("`density`: 0 has no pseudo-magnetic anomaly (Poisson's relation divides by it)");
    // As the kernel's own transform checks them: each would give a column of
    // zeros, or a magnetization pointing wherever the panel's fields were.
    if (s.susceptibility && *s.susceptibility == 0.0)
        problems.emplace_back("`susceptibility`: 0 has no pseudo-magnetic anomaly (the magnetization would be 0)");
    if (s.fieldIntensity && *s.fieldIntensity == 0.0)
        problems.emplace_back("`field_intensity`: 0 has no pseudo-magnetic anomaly (the magnetization would be 0)");
    if (s.magType.value_or(0) == 1 && (!s.magDeclination || !s.magInclination))
        problems.emplace_back("`mag_type=arbitrary` needs `mag_declination` and `mag_inclination`");
    return problems;
}

namespace {

// The gain's copy of a spectrum is kept for the next line up to this size.
constexpr std::size_t kKeptGivenBins = std::size_t(1) << 16;

// The squared magnitudes of a spectrum's bins 0 to n/2, as largestRatio
// takes them.
void halfSquares(const SpectrumBin* bins, std::int32_t n, std::vector<double>& out)
{
    out.resize(static_cast<std::size_t>(n / 2 + 1));
    for (std::int32_t j = 0; j <= n / 2; ++j)
        out[static_cast<std::size_t>(j)] = bins[j].re * bins[j].re + bins[j].im * bins[j].im;
}

// largestRatio against a spectrum of real data given by the squared
// magnitudes of its bins 0 to n/2: bin n - j is the conjugate of bin j,
// whose squared magnitude has the same bits, so the ratio is largestRatio's
// to the bit, for a quarter of the spectrum's copy.
double largestRatioToHalf(const SpectrumBin* out, const double* halfSquares, std::int32_t n)
{
    double largest = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double a = halfSquares[j <= n / 2 ? j : n - j];
        if (!(a >= DBL_MIN)) continue;
        const double b = out[j].re * out[j].re + out[j].im * out[j].im;
        if (b > largest * a) largest = std::max(largest, b / a);
    }
    return std::sqrt(largest);
}

}  // namespace

LineOperation pluginOperation(PluginHost& host, const PanelSettings& settings, PipelineOptions& pipeline,
                              const PluginRunExtras& extras, std::function<std::size_t(const SurveyLine&)> indexOf)
{
    // Poisson's relation takes a straight line to zero (the factor vanishes
    // at k = 0 and grows with |k|), so the removed trend stays out.
    pipeline.trendGain = 0.0;
    // The plug-in and its panel belong to this thread.
    pipeline.operationOnWorkers = false;
    if (extras.largestGain) *extras.largestGain = 0.0;
    if (!extras.lineAfter.empty() && !indexOf) throw std::invalid_argument("pluginOperation: lineAfter needs indexOf");
    // The kernel's factors after the plug-in's, and the gain (what came
    // out over what went in, bin by bin), may run on the workers: the
    // spectrum as given waits there for them, by line.
    struct Shared {
        std::mutex mutex;
        std::map<const SurveyLine*, std::vector<double>> given;
        // Buffers of the squares as given, used again: one made per line
        // cost the calling thread its page faults.
        std::vector<std::vector<double>> spare;
    };
    auto shared = std::make_shared<Shared>();
    auto afterOf = [extras, indexOf](const SurveyLine& line) {
        std::vector<KernelSettings> after(extras.after.begin(), extras.after.end());
        if (!extras.lineAfter.empty()) {
            const std::size_t i = indexOf(line);
            if (extras.lineAfter[i]) after.push_back(*extras.lineAfter[i]);
        } else if (extras.lineFactorOf) {
            if (const auto& own = extras.lineFactorOf(line)) after.push_back(*own);
        }
        return after;
    };
    // applyTransforms divides by n as well; the plug-in already has.
    auto applyAfter = [extras, shared](const std::vector<KernelSettings>& after, const SurveyLine& line,
                                       SpectrumBin* bins, const std::vector<double>* given, std::int32_t n) {
        const double count = static_cast<double>(n);
        if (!after.empty()) {
            applyTransforms(after, bins, n, line.interval, line.azimuth, std::nullopt);
            // applyTransforms divides by n as well; the plug-in already has.
            for (std::int32_t j = 0; j < n; ++j) {
                bins[j].re *= count;
                bins[j].im *= count;
            }
        }
        if (given) {
            const double gain = largestRatioToHalf(bins, given->data(), n) * count;
            std::lock_guard lock(shared->mutex);
            *extras.largestGain = std::max(*extras.largestGain, gain);
        }
    };
    if (extras.afterOnWorkers)
        *extras.afterOnWorkers = [shared, afterOf, applyAfter](const SurveyLine& line, SpectrumBin* bins,
                                                               std::int32_t n) {
            const std::vector<KernelSettings> after = afterOf(line);
            std::vector<double> given;
            bool gain = false;
            {
                std::lock_guard lock(shared->mutex);
                auto at = shared->given.find(&line);
                if (at != shared->given.end()) {
                    given = std::move(at->second);
                    shared->given.erase(at);
                    gain = true;
                }
            }
            applyAfter(after, line, bins, gain ? &given : nullptr, n);
            constexpr std::size_t kMostSpare = 64, kLargestSpare = std::size_t(1) << 20;
            std::lock_guard lock(shared->mutex);
            if (gain && given.capacity() <= kLargestSpare && shared->spare.size() < kMostSpare)
                shared->spare.push_back(std::move(given));
        };
    return [&host, &settings, extras, shared, afterOf, applyAfter,
            given = std::vector<double>()](const SurveyLine& line, SpectrumBin* bins, std::int32_t n) mutable {
        host.dataLoaded(line.interval);
        // After DataLoaded the fields show 15 significant digits of the
        // settings; typing them again lets the panel read the values
        // exactly as given on every line.
        if (!settings.empty()) host.typeSettings(settings);
        // The gain is read off the one call, as what came out over what went
        // in, bin by bin: the squared magnitudes of the spectrum as given
        // are kept for it, of its bins 0 to n/2 (the pipeline's spectra are
        // of real series).
        if (extras.largestGain) {
            if (given.capacity() == 0 && extras.afterOnWorkers) {
                std::lock_guard lock(shared->mutex);
                if (!shared->spare.empty()) {
                    given = std::move(shared->spare.back());
                    shared->spare.pop_back();
                }
            }
            halfSquares(bins, n, given);
        }
        // RunFilter2 divides every bin by n itself, so the inverse
        // transform is taken unscaled.
        host.runFilter(bins, n, line.azimuth);
        if (extras.afterOnWorkers) {
            if (extras.largestGain) {
                std::lock_guard lock(shared->mutex);
                shared->given[&line] = std::move(given);
            }
            return;
        }
        applyAfter(afterOf(line), line, bins, extras.largestGain ? &given : nullptr, n);
        // A long line's copy goes with it.
        if (given.capacity() > kKeptGivenBins) std::vector<double>().swap(given);
    };
}

}  // namespace brisandel
