// A Win32 test host: it plays the geophysical host for brisandel.dll under
// Wine (tests/win32/run). It makes its main window through the framework,
// loads the module, resolves the nine exports by name and calls them in the
// host's order; it transforms lines itself (a plain DFT) and drives the
// panel with window messages, as a user's clicks and typing would.
//
//   host_check filter INPUT.csv OUTPUT.csv PROFILE.ini
//       the gravity column of a one-line CSV (25 m apart, azimuth 120),
//       filtered by the module, written as one column pseudomag_nt
//   host_check panel PROFILE.ini     the user's path through the panel
//   host_check locale PROFILE.ini    number text in a "," decimal locale
//   host_check show PROFILE.ini READY-FILE SECONDS   the panel on screen
//   host_check resources FILE.dll ID   a dialog template and its initial
//       data from the file's resources, in the resource script's notation
//
// Checks print "ok ..." or "FAIL ..."; the exit status counts the failures.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AfxWin.h"
#include "FilterExports.h"
#include "FilterSpectrum.h"
#include "IGRFVector.h"
#include "QuorvelControls.h"

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

struct Exports {
    GetFilterNameFn getFilterName;
    GetShortFilterNameFn getShortFilterName;
    IsLineFilterFn isLineFilter;
    FFTFilterFn fftFilter;
    FilterOptionsFn filterOptions;
    InitialiseFn initialise;
    ShowPropertiesFn showProperties;
    DataLoadedFn dataLoaded;
    RunFilter2Fn runFilter2;
};

template <typename Fn>
bool Resolve(HMODULE dll, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return fn != nullptr;
}

int g_callbackCalls = 0;
std::uintptr_t g_callbackArg = 0;
constexpr std::uintptr_t kCallbackValue = 0x5EED;

void ParamsChanged(std::uintptr_t arg)
{
    ++g_callbackCalls;
    g_callbackArg = arg;
}

std::string FullPath(const char* path)
{
    char buf[MAX_PATH];
    const DWORD n = GetFullPathNameA(path, MAX_PATH, buf, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string(path);
}

// The host's side of a session: the application object, its main window and
// the loaded module with its panel.
class Host {
public:
    explicit Host(const char* profile) : m_app("Brisandel test host")
    {
        m_app.SetProfilePath(FullPath(profile).c_str());
        const RECT rect = {40, 40, 40 + 500, 40 + 300};
        m_main.Create(nullptr, "Brisandel test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect, nullptr, 0);
        m_app.m_pMainWnd = &m_main;
    }

    ~Host()
    {
        if (m_dll != nullptr) FreeLibrary(m_dll);
    }

    // LoadLibraryA, the nine exports, the classification calls, Initialise.
    bool Load()
    {
        m_dll = LoadLibraryA("brisandel.dll");
        Check(m_dll != nullptr, "LoadLibraryA(\"brisandel.dll\")");
        if (m_dll == nullptr) return false;
        bool all = Resolve(m_dll, "GetFilterName", x.getFilterName);
        all &= Resolve(m_dll, "GetShortFilterName", x.getShortFilterName);
        all &= Resolve(m_dll, "IsLineFilter", x.isLineFilter);
        all &= Resolve(m_dll, "FFTFilter", x.fftFilter);
        all &= Resolve(m_dll, "FilterOptions", x.filterOptions);
        all &= Resolve(m_dll, "Initialise", x.initialise);
        all &= Resolve(m_dll, "ShowProperties", x.showProperties);
        all &= Resolve(m_dll, "DataLoaded", x.dataLoaded);
        all &= Resolve(m_dll, "RunFilter2", x.runFilter2);
        Check(all, "the nine exports by GetProcAddress");
        if (!all) return false;

        const char* name = x.getFilterName();
        Check(name != nullptr && std::strcmp(name, "Brisandel") == 0, "GetFilterName is \"Brisandel\"");
        Check(x.isLineFilter() == 1 && x.fftFilter() == 1 && x.filterOptions() == 4,
              "IsLineFilter 1, FFTFilter 1, FilterOptions 4");
        const int created = x.initialise(&m_main, ParamsChanged, kCallbackValue, 77);
        Check(created != 0, "Initialise creates the panel");
        Check(x.getFilterName() == name, "GetFilterName gives the same text after Initialise");
        m_panel = FindWindowExA(m_main.m_hWnd, nullptr, "#32770", nullptr);
        Check(m_panel != nullptr && GetDlgItem(m_panel, IDC_MAG_TYPE) != nullptr,
              "the panel is a dialog child of the host's window");
        return created != 0 && m_panel != nullptr;
    }

    HWND Item(int id) const { return GetDlgItem(m_panel, id); }

    std::string Text(int id) const
    {
        char buf[256] = {};
        GetDlgItemTextA(m_panel, id, buf, sizeof buf);
        return buf;
    }

    void Type(int id, const char* text) const { SetDlgItemTextA(m_panel, id, text); }

    // As a user's choice in the combo: the selection, then its notification.
    void Choose(int index) const
    {
        const HWND combo = Item(IDC_MAG_TYPE);
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageA(m_panel, WM_COMMAND, MAKEWPARAM(IDC_MAG_TYPE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    }

    std::string Profile(const char* key) const
    {
        char buf[128] = {};
        GetPrivateProfileStringA("IGRF", key, "", buf, sizeof buf, m_app.GetProfilePath());
        return buf;
    }

    // RunFilter2 with the host's words: five words between the output and
    // the azimuth that the module does not read.
    int Run(const std::vector<SpectrumBin>& in, std::vector<SpectrumBin>& out, double azimuth) const
    {
        out.assign(in.size(), SpectrumBin{0.0, 0.0});
        return x.runFilter2(in.data(), static_cast<std::int32_t>(in.size()), out.data(), 0xDEADBEEFu, 1u, 2u, 3u,
                            0xFFFFFFFFu, azimuth);
    }

    CWinApp m_app;
    CWnd m_main;
    HMODULE m_dll = nullptr;
    HWND m_panel = nullptr;
    Exports x = {};
};

// The host's transforms: a plain DFT, forward and unscaled inverse; the
// phase is reduced exactly (j k mod n) before the sine and cosine.
std::vector<SpectrumBin> Dft(const std::vector<double>& v)
{
    const std::size_t n = v.size();
    std::vector<SpectrumBin> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double a = 2.0 * 3.141592653589793 * static_cast<double>((j * k) % n) / static_cast<double>(n);
            re += v[j] * std::cos(a);
            im -= v[j] * std::sin(a);
        }
        out[k] = {re, im};
    }
    return out;
}

std::vector<double> InverseDftReal(const std::vector<SpectrumBin>& s)
{
    const std::size_t n = s.size();
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        double re = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double a = 2.0 * 3.141592653589793 * static_cast<double>((j * k) % n) / static_cast<double>(n);
            re += s[k].re * std::cos(a) - s[k].im * std::sin(a);
        }
        out[j] = re;
    }
    return out;
}

// The value a field's text of 15 significant digits reads back as.
double Shown(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return std::strtod(buf, nullptr);
}

struct Settings {
    double fieldIntensity, fieldDeclination, fieldInclination;
    double magDeclination, magInclination;
    int magType;
    double density, susceptibility, sampleInterval;
};

// What the module's run must give for these members: the kernel itself,
// divided by n as the module does.
std::vector<SpectrumBin> Expected(const std::vector<SpectrumBin>& in, const Settings& s, double azimuth)
{
    std::vector<SpectrumBin> out(in.size(), SpectrumBin{0.0, 0.0});
    const GeoVector field = {s.fieldIntensity, s.fieldDeclination, s.fieldInclination};
    const GeoVector mag = {0.0, s.magDeclination, s.magInclination};
    const GeoVector aux = {0.0, 0.0, 0.0};
    const std::int32_t type = PseudoMagnetic;
    FilterSpectrum(field, mag, type, in.data(), static_cast<std::int32_t>(in.size()), aux, s.magType + 1, out.data(),
                   s.sampleInterval, azimuth, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, s.density,
                   s.susceptibility * s.fieldIntensity / 100.0);
    const double n = static_cast<double>(in.size());
    for (SpectrumBin& b : out) b = {b.re / n, b.im / n};
    return out;
}

double MaxDifference(const std::vector<SpectrumBin>& a, const std::vector<SpectrumBin>& b)
{
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::fmax(worst, std::fmax(std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im)));
    return worst;
}

// A test line's spectrum: two anomalies of different widths on a slope.
std::vector<SpectrumBin> TestSpectrum()
{
    std::vector<double> v(96);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double x = static_cast<double>(i);
        v[i] = 3.0 / (1.0 + (x - 40.0) * (x - 40.0) / 25.0) - 1.5 / (1.0 + (x - 70.0) * (x - 70.0) / 9.0);
    }
    return Dft(v);
}

void CheckRun(const Host& host, const Settings& s, const std::string& what)
{
    const std::vector<SpectrumBin> in = TestSpectrum();
    std::vector<SpectrumBin> out;
    const double azimuth = 120.0;
    const int result = host.Run(in, out, azimuth);
    const double worst = MaxDifference(out, Expected(in, s, azimuth));
    char detail[96];
    std::snprintf(detail, sizeof detail, " (largest difference %.3g)", worst);
    Check(result == 0 && worst == 0.0, "a run uses " + what + detail);
}

// Answers a modal window of the module from a timer: the modal loop, inside
// the call that opened it, dispatches the timer's messages to it.
struct ModalAnswer {
    const char* title = nullptr;
    void (*answer)(HWND) = nullptr;
    bool seen = false;
    std::string text;  // a message box's text, or the editor's status after a refused OK
    std::string date;  // the editor's model and date
};
ModalAnswer g_modal;

void CALLBACK AnswerModal(HWND, UINT, UINT_PTR id, DWORD)
{
    const HWND w = FindWindowA("#32770", g_modal.title);
    if (w == nullptr) return;
    KillTimer(nullptr, id);
    g_modal.seen = true;
    g_modal.answer(w);
}

void Answering(const char* title, void (*answer)(HWND))
{
    g_modal = ModalAnswer{title, answer, false, {}, {}};
    SetTimer(nullptr, 0, 50, AnswerModal);
}

std::string ItemText(HWND dlg, int id)
{
    char buf[256] = {};
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

void FillEditor(HWND editor)
{
    g_modal.date = ItemText(editor, IDC_VELMORA_DATE);
    // A latitude outside the model: OK keeps the editor open with the reason.
    SetDlgItemTextA(editor, IDC_VELMORA_LATITUDE, "95");
    SendMessageA(GetDlgItem(editor, IDOK), BM_CLICK, 0, 0);
    g_modal.text = IsWindow(editor) ? ItemText(editor, IDC_VELMORA_STATUS) : std::string("(closed)");
    SetDlgItemTextA(editor, IDC_VELMORA_LONGITUDE, "151.25");
    SetDlgItemTextA(editor, IDC_VELMORA_LATITUDE, "-33.9");
    SetDlgItemTextA(editor, IDC_VELMORA_ALTITUDE, "50");
    SendMessageA(GetDlgItem(editor, IDOK), BM_CLICK, 0, 0);
}

void CloseMessageBox(HWND box)
{
    // A message box's text is its static control 0xFFFF.
    char buf[256] = {};
    GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
    g_modal.text = buf;
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

// IGRF at the profile's location, as the panel computes it at creation.
CIGRFVector FieldAt(double longitude, double latitude, double altitude)
{
    CIGRFVector v;
    v.SetLongitude(longitude);
    v.SetLatitude(latitude);
    v.SetAltitude(altitude);
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    v.Compute(nullptr);
    return v;
}

int PanelPath(const char* profile)
{
    WritePrivateProfileStringA("IGRF", "Longitude", "10.5", FullPath(profile).c_str());
    WritePrivateProfileStringA("IGRF", "Latitude", "47.25", FullPath(profile).c_str());
    WritePrivateProfileStringA("IGRF", "Altitude", "400", FullPath(profile).c_str());
    Host host(profile);
    if (!host.Load()) return g_failures;

    // Creation: hidden, the combo's two items from the initial-data block,
    // "Induced" selected, the field from IGRF at the profile's location.
    Check(!IsWindowVisible(host.m_panel), "the panel is created hidden");
    const HWND combo = host.Item(IDC_MAG_TYPE);
    char item0[64] = {}, item1[64] = {};
    SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item0));
    SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item1));
    Check(SendMessageA(combo, CB_GETCOUNT, 0, 0) == 2 && std::strcmp(item0, "Induced") == 0 &&
              std::strcmp(item1, "Arbitrary direction") == 0,
          "the combo holds \"Induced\" and \"Arbitrary direction\"");
    Check(SendMessageA(combo, CB_GETCURSEL, 0, 0) == 0, "\"Induced\" is selected");
    Check(!IsWindowEnabled(host.Item(IDC_MAG_DECLINATION)) && !IsWindowEnabled(host.Item(IDC_MAG_INCLINATION)),
          "the magnetization direction starts disabled");
    const CIGRFVector start = FieldAt(10.5, 47.25, 400.0);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.15g", start.GetDeclination());
    Check(host.Text(IDC_FIELD_DECLINATION) == shown,
          "the field declination from IGRF at the profile's location: " + host.Text(IDC_FIELD_DECLINATION));
    Check(host.Text(IDC_SUSCEPTIBILITY) == "0.01" && host.Text(IDC_DENSITY) == "2700",
          "the fields show the constructor's values");

    Check(host.x.showProperties(1) != 0 && IsWindowVisible(host.m_panel), "ShowProperties(1) shows the panel");
    Check(host.x.showProperties(0) != 0 && !IsWindowVisible(host.m_panel), "ShowProperties(0) hides a shown panel");
    Check(host.x.showProperties(0) == 0, "ShowProperties(0) on a hidden panel returns 0");
    host.x.showProperties(1);
    Check(host.x.dataLoaded(25.0) != 0, "DataLoaded(25) returns non-zero");
    CString shortName("something else");
    host.x.getShortFilterName(&shortName);
    Check(shortName == "QVX", "GetShortFilterName sets the host's string to \"QVX\"");

    // The user types the settings and picks an arbitrary direction.
    host.Type(IDC_FIELD_DECLINATION, "12");
    host.Type(IDC_FIELD_INCLINATION, "-58");
    host.Type(IDC_FIELD_INTENSITY, "56000");
    host.Type(IDC_DENSITY, "250");
    host.Type(IDC_SUSCEPTIBILITY, "0.004");
    host.Choose(1);
    Check(IsWindowEnabled(host.Item(IDC_MAG_DECLINATION)) && IsWindowEnabled(host.Item(IDC_MAG_INCLINATION)),
          "choosing \"Arbitrary direction\" enables the magnetization fields");
    host.Type(IDC_MAG_DECLINATION, "30");
    host.Type(IDC_MAG_INCLINATION, "45");
    Settings s = {56000.0, 12.0, -58.0, 30.0, 45.0, 1, 250.0, 0.004, 25.0};
    CheckRun(host, s, "the typed settings and the arbitrary direction");
    Check(host.Text(IDC_FIELD_INTENSITY) == "56000" && host.Text(IDC_SUSCEPTIBILITY) == "0.004",
          "the run rewrites the fields from the members");

    // "IGRF": the location editor opens as a modal dialog; it is filled in
    // and OK'd, and the panel takes over the location and its field.
    Answering("Reference field (IGRF)", FillEditor);
    SendMessageA(host.Item(IDC_IGRF), BM_CLICK, 0, 0);
    Check(g_modal.seen, "\"IGRF\" opens the location editor as a modal dialog");
    Check(g_modal.date == "IGRF-14 at 2025.000 (decimal year)", "the editor shows its model and date: " + g_modal.date);
    Check(g_modal.text == "Latitude must lie between -90 and 90 degrees.",
          "the editor refuses a latitude of 95 with its string resource: " + g_modal.text);
    Check(g_callbackCalls == 1 && g_callbackArg == kCallbackValue,
          "the change callback is called once, with its value");
    Check(host.Profile("Longitude") == "151.250000" && host.Profile("Latitude") == "-33.900000" &&
              host.Profile("Altitude") == "50.000000",
          "the profile's \"IGRF\" entries hold the location: " + host.Profile("Longitude") + " " +
              host.Profile("Latitude") + " " + host.Profile("Altitude"));
    const CIGRFVector sydney = FieldAt(151.25, -33.9, 50.0);
    s.fieldDeclination = Shown(sydney.GetDeclination());
    s.fieldInclination = Shown(sydney.GetInclination());
    s.fieldIntensity = Shown(sydney.GetIntensity());
    CheckRun(host, s, "the field that the editor's location gives");

    // A save alone (GetShortFilterName) on a bad number: the prompt, then the
    // field has the focus and all its text selected.
    host.Type(IDC_DENSITY, "2x7");
    Answering("Brisandel test host", CloseMessageBox);
    host.x.getShortFilterName(&shortName);
    DWORD selStart = 0, selEnd = 0;
    SendMessageA(host.Item(IDC_DENSITY), EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                 reinterpret_cast<LPARAM>(&selEnd));
    Check(g_modal.seen && GetFocus() == host.Item(IDC_DENSITY) && selStart == 0 && selEnd == 3,
          "after the prompt the faulty field has the focus and its whole text selected");
    Check(shortName == "QVX", "GetShortFilterName still sets \"QVX\"");

    // A bad number: the framework's prompt, the exchange stopped there.
    host.Type(IDC_FIELD_DECLINATION, "13");
    host.Type(IDC_DENSITY, "12abc");
    host.Type(IDC_FIELD_INTENSITY, "999");
    Answering("Brisandel test host", CloseMessageBox);
    const int loaded = host.x.dataLoaded(30.0);
    Check(g_modal.seen && g_modal.text == "Please enter a number.",
          "a bad number brings up the framework's prompt: \"" + g_modal.text + "\"");
    Check(loaded != 0, "DataLoaded still returns non-zero");
    Check(GetFocus() == host.Item(IDC_DENSITY), "the focus goes to the faulty field");
    Check(host.Text(IDC_DENSITY) == "250" && host.Text(IDC_FIELD_DECLINATION) == "13",
          "the faulty field shows its member again; the one before it kept its new value");
    char intensity[64];
    std::snprintf(intensity, sizeof intensity, "%.15g", s.fieldIntensity);
    Check(host.Text(IDC_FIELD_INTENSITY) == intensity, "a field after it loses its typed text");
    s.fieldDeclination = 13.0;
    s.sampleInterval = 30.0;
    CheckRun(host, s, "the values held after the rejected save, and the new interval");

    host.Choose(0);
    Check(!IsWindowEnabled(host.Item(IDC_MAG_DECLINATION)), "choosing \"Induced\" disables them again");

    // Unloading ends the module's part in the framework; the panel's window
    // stays, a child of the host's, until the host's window goes.
    Check(FreeLibrary(host.m_dll) != 0, "the module unloads");
    host.m_dll = nullptr;
    Check(IsWindow(host.m_panel) != 0, "the panel's window outlives the module until the host's window goes");
    return g_failures;
}

int LocalePath(const char* profile)
{
    Host host(profile);
    if (!host.Load()) return g_failures;
    char decimal[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
    Check(std::strcmp(decimal, ",") == 0, std::string("the user's decimal separator is \",\": \"") + decimal + "\"");
    Check(host.Text(IDC_SUSCEPTIBILITY) == "0,01", "0.01 shows as " + host.Text(IDC_SUSCEPTIBILITY));
    host.Type(IDC_FIELD_DECLINATION, "12");
    host.Type(IDC_FIELD_INCLINATION, "-58");
    host.Type(IDC_FIELD_INTENSITY, "56000");
    host.Type(IDC_DENSITY, "2,5");
    Check(host.x.dataLoaded(25.0) != 0, "DataLoaded(25) returns non-zero");
    Check(host.Text(IDC_DENSITY) == "2,5", "2,5 is read and shown again as " + host.Text(IDC_DENSITY));
    const Settings s = {56000.0, 12.0, -58.0, 0.0, 0.0, 0, 2.5, 0.01, 25.0};
    CheckRun(host, s, "a density of 2.5 typed as 2,5");
    return g_failures;
}

std::vector<double> ReadColumn(const char* path, const char* column)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    int index = -1, i = 0;
    std::stringstream header(line);
    for (std::string cell; std::getline(header, cell, ','); ++i)
        if (cell == column) index = i;
    std::vector<double> values;
    while (index >= 0 && std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        for (int c = 0; c <= index; ++c) std::getline(row, cell, ',');
        values.push_back(std::strtod(cell.c_str(), nullptr));
    }
    return values;
}

int FilterLine(const char* input, const char* output, const char* profile)
{
    std::vector<double> v = ReadColumn(input, "gravity_mgal");
    Check(v.size() >= 2, "the input has a gravity_mgal column");
    if (v.size() < 2) return g_failures;
    Host host(profile);
    if (!host.Load()) return g_failures;
    host.x.showProperties(1);
    host.x.dataLoaded(25.0);
    host.Type(IDC_FIELD_DECLINATION, "12");
    host.Type(IDC_FIELD_INCLINATION, "-58");
    host.Type(IDC_FIELD_INTENSITY, "56000");
    host.Type(IDC_DENSITY, "250");
    host.Type(IDC_SUSCEPTIBILITY, "0.004");

    // The least-squares straight line is taken out first; Poisson's relation
    // takes it to zero, so it is not put back.
    const std::size_t n = v.size();
    const double centre = 0.5 * static_cast<double>(n - 1);
    double sum = 0.0;
    for (double x : v) sum += x;
    const double mean = sum / static_cast<double>(n);
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = static_cast<double>(i) - centre;
        sxy += c * (v[i] - mean);
        sxx += c * c;
    }
    const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
    for (std::size_t i = 0; i < n; ++i) v[i] -= mean + slope * (static_cast<double>(i) - centre);

    std::vector<SpectrumBin> out;
    Check(host.Run(Dft(v), out, 120.0) == 0, "RunFilter2 returns 0");
    const std::vector<double> filtered = InverseDftReal(out);
    FILE* f = std::fopen(output, "w");
    if (f == nullptr) {
        Check(false, std::string("cannot write ") + output);
        return g_failures;
    }
    std::fprintf(f, "pseudomag_nt\n");
    for (double y : filtered) std::fprintf(f, "%.17g\n", y);
    std::fclose(f);
    return g_failures;
}

// The panel on screen for a screenshot: READY-FILE is written once it is
// drawn, and the host ends after SECONDS.
int Show(const char* profile, const char* ready, double seconds)
{
    WritePrivateProfileStringA("IGRF", "Longitude", "151.25", FullPath(profile).c_str());
    WritePrivateProfileStringA("IGRF", "Latitude", "-33.9", FullPath(profile).c_str());
    WritePrivateProfileStringA("IGRF", "Altitude", "50", FullPath(profile).c_str());
    Host host(profile);
    if (!host.Load()) return g_failures;
    host.x.dataLoaded(25.0);
    host.Type(IDC_DENSITY, "250");
    host.Type(IDC_SUSCEPTIBILITY, "0.004");
    host.Choose(1);
    host.Type(IDC_MAG_DECLINATION, "30");
    host.Type(IDC_MAG_INCLINATION, "45");
    host.x.showProperties(1);
    UpdateWindow(host.m_main.m_hWnd);
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000.0);
    bool written = false;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!written && GetTickCount() + static_cast<DWORD>(seconds * 500.0) > end) {
            if (FILE* f = std::fopen(ready, "w")) std::fclose(f);
            written = true;
        }
        if (static_cast<LONG>(GetTickCount() - end) >= 0) break;
        Sleep(20);
    }
    return g_failures;
}

// The dialog template `id` and its initial-data block as the module's file
// holds them, printed as the resource script writes them, so that the run
// compares the compiled resources with windows/*.rc line by line.
class ResourceReader {
public:
    ResourceReader(const unsigned char* p, DWORD size) : m_p(p), m_size(size) {}
    bool Ok() const { return m_ok; }
    WORD Word()
    {
        WORD w = 0;
        Take(&w, 2);
        return w;
    }
    DWORD Dword()
    {
        DWORD d = 0;
        Take(&d, 4);
        return d;
    }
    short Short() { return static_cast<short>(Word()); }
    // A text of 16-bit characters (ASCII here), ended by a zero.
    std::string Text()
    {
        std::string out;
        for (WORD c = Word(); m_ok && c != 0; c = Word()) out += static_cast<char>(c);
        return out;
    }
    // A name or an ordinal (0xFFFF and a number).
    std::string NameOrOrdinal(WORD* ordinal)
    {
        *ordinal = 0;
        if (m_at + 2 <= m_size && m_p[m_at] == 0xFF && m_p[m_at + 1] == 0xFF) {
            Word();
            *ordinal = Word();
            return {};
        }
        return Text();
    }
    void AlignDword() { m_at = (m_at + 3) & ~static_cast<DWORD>(3); }
    void Skip(DWORD n) { m_at += n; }
    DWORD At() const { return m_at; }

private:
    void Take(void* out, DWORD n)
    {
        if (m_at + n > m_size) {
            m_ok = false;
            return;
        }
        std::memcpy(out, m_p + m_at, n);
        m_at += n;
    }
    const unsigned char* m_p;
    DWORD m_size;
    DWORD m_at = 0;
    bool m_ok = true;
};

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

const unsigned char* FindData(HMODULE module, UINT id, UINT type, DWORD* size)
{
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    if (found == nullptr) return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
}

int DumpResources(const char* file, UINT id)
{
    const HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    DWORD size = 0;
    const unsigned char* p = module != nullptr ? FindData(module, id, 5, &size) : nullptr;  // RT_DIALOG
    if (p == nullptr) {
        std::printf("no dialog %u in %s\n", id, file);
        return 1;
    }
    ResourceReader r(p, size);
    const DWORD style = r.Dword(), exStyle = r.Dword();
    const WORD count = r.Word();
    const short x = r.Short(), y = r.Short(), cx = r.Short(), cy = r.Short();
    WORD ordinal = 0;
    const std::string menu = r.NameOrOrdinal(&ordinal);
    const std::string windowClass = r.NameOrOrdinal(&ordinal);
    const std::string title = r.Text();
    std::printf("%u DIALOG %d, %d, %d, %d\nSTYLE 0x%08X\n", id, x, y, cx, cy, static_cast<unsigned>(style));
    if (exStyle != 0) std::printf("EXSTYLE 0x%08X\n", static_cast<unsigned>(exStyle));
    if (!menu.empty() || !windowClass.empty())
        std::printf("(menu or class: %s %s)\n", menu.c_str(), windowClass.c_str());
    if (!title.empty()) std::printf("CAPTION %s\n", Quote(title).c_str());
    if ((style & DS_SETFONT) != 0) {
        const WORD points = r.Word();
        std::printf("FONT %u, %s\n", points, Quote(r.Text()).c_str());
    }
    std::printf("BEGIN\n");
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        r.AlignDword();
        const DWORD cstyle = r.Dword(), cexStyle = r.Dword();
        const short x0 = r.Short(), y0 = r.Short(), w = r.Short(), h = r.Short();
        const short cid = r.Short();
        WORD atom = 0;
        std::string cls = r.NameOrOrdinal(&atom);
        if (atom == 0x80) cls = "BUTTON";
        if (atom == 0x81) cls = "EDIT";
        if (atom == 0x82) cls = "STATIC";
        if (atom == 0x85) cls = "COMBOBOX";
        WORD textOrdinal = 0;
        const std::string text = r.NameOrOrdinal(&textOrdinal);
        r.Skip(r.Word());  // creation data
        std::printf("    CONTROL %s, %d, \"%s\", 0x%08X, %d, %d, %d, %d", Quote(text).c_str(), cid, cls.c_str(),
                    static_cast<unsigned>(cstyle), x0, y0, w, h);
        if (cexStyle != 0) std::printf(", 0x%08X", static_cast<unsigned>(cexStyle));
        std::printf("\n");
    }
    std::printf("END\n");
    if (const unsigned char* init = FindData(module, id, RT_DLGINIT, &size)) {
        ResourceReader d(init, size);
        std::printf("\n%u 240\nBEGIN\n", id);
        for (WORD control = d.Word(); d.Ok() && control != 0; control = d.Word()) {
            const WORD message = d.Word();
            const DWORD length = d.Dword();
            std::string data(reinterpret_cast<const char*>(init) + d.At(), length);
            d.Skip(length);
            if (!data.empty() && data.back() == '\0') data.pop_back();
            std::printf("    %u, 0x%04X, %luL, \"%s\\0\",\n", control, message, static_cast<unsigned long>(length),
                        data.c_str());
        }
        std::printf("    0\nEND\n");
    }
    return r.Ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "filter" && argc == 5) return FilterLine(argv[2], argv[3], argv[4]);
    if (mode == "panel" && argc == 3) return PanelPath(argv[2]);
    if (mode == "locale" && argc == 3) return LocalePath(argv[2]);
    if (mode == "resources" && argc == 4)
        return DumpResources(argv[2], static_cast<UINT>(std::strtoul(argv[3], nullptr, 10)));
    if (mode == "show" && argc == 5) return Show(argv[2], argv[3], std::strtod(argv[4], nullptr));
    std::fprintf(stderr, "usage: host_check filter IN OUT PROFILE | panel PROFILE | locale PROFILE | "
                         "show PROFILE READY SECONDS\n");
    return 2;
}
