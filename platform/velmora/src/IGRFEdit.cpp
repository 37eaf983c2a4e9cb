// The location editor behind CIGRFVector::Edit: a modal dialog on the
// shared dialog framework, kept as this library's own resources.
#include <charconv>
#include <cmath>
#include <string>

#include "AfxWin.h"
#include "IGRFVector.h"
#include "VelmoraInternal.h"
#ifndef _WIN32
#include "IGRFEditResources.h"
#endif

namespace {

// Static storage starts it zeroed, so bInitialized is false until JoinFramework() has run.
AFX_EXTENSION_MODULE g_velmoraModule = {};

// Joins the framework as an extension module the first time the editor is
// wanted, on the user-interface thread, so that the template is found.
void JoinFramework()
{
    if (g_velmoraModule.bInitialized) return;
#ifdef _WIN32
    // The editor's template is a resource of this library's own file.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&JoinFramework), &self);
    const HINSTANCE instance = self;
#else
    const HINSTANCE instance = AfxMakeModuleHandle(&g_velmoraResources);
#endif
    if (AfxInitExtensionModule(g_velmoraModule, instance))
        new CDynLinkLibrary(g_velmoraModule);  // owned by the framework from here
}

// String resource `id` of this library, each "%s" in turn replaced by the
// next argument.
std::string Text(UINT id, const std::string& a = {}, const std::string& b = {})
{
    CString resource;
    resource.LoadString(id);
    std::string text = resource.GetString();
    const std::string* args[] = {&a, &b};
    std::string::size_type at = 0;
    for (const std::string* arg : args) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, *arg);
        at += arg->size();
    }
    return text;
}

char DecimalSeparator()
{
    // GetLocaleInfoA counts the terminating null, so 2 means a separator of exactly one character.
    // A failed call (0) or a longer separator falls back to the point.
    char sep[8];
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, sizeof sep) == 2 ? sep[0] : '.';
}

// 15 significant digits in the user's notation.
std::string FormatNumber(double value)
{
    // NaN and infinities become an empty text, which leaves the field blank.
    if (!std::isfinite(value)) return std::string();
    char buf[64];
    // The general format drops trailing zeros, so 10.25 gives "10.25" and not fifteen digits.
    // Sign, digits, point and exponent fit easily in 64 characters, so r.ec needs no test.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, r.ptr);
    const char sep = DecimalSeparator();
    for (char& c : text)
        if (c == '.') c = sep;
    return text;
}

// Either "." or the user's decimal separator as the decimal point; no
// thousands separators; blanks around the number allowed.
bool ReadNumber(const std::string& text, double* value)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    // A text that is empty or all blanks has no first character to cut from, so this must come
    // before substr().
    if (first == std::string::npos) return false;
    std::string s = text.substr(first, last - first + 1);
    const char sep = DecimalSeparator();
    // With a comma as separator, "12,5" and "12.5" both read as 12.5. "1.234,5" turns into
    // "1.234.5", where from_chars stops at the second point and the test for the end below refuses
    // it.
    for (char& c : s)
        if (c == sep) c = '.';
    const char* begin = s.data();
    const char* end = begin + s.size();
    // from_chars accepts a leading minus but no plus. The string holds at least one character
    // here, so reading *begin is valid.
    if (*begin == '+') ++begin;
    double v;
    auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    // Text left over, as in "12 m", shows as ptr != end. The words "inf" and "nan" do parse, so
    // they need the test for finiteness. *value is written only after all three tests pass.
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Works on its own copies of the location. OnInitDialog() fills the edits from them, each change
// of an edit recomputes the displayed field, and OnOK() writes location and field back together
// for Edit() to collect. Text in the edits is the working state in between, since Evaluate() reads
// it afresh each time.
class CVelmoraEditDlg : public CDialog {
public:
    CVelmoraEditDlg(double longitude, double latitude, double altitude)
        : CDialog(IDD_VELMORA_EDIT), m_longitude(longitude), m_latitude(latitude),
          m_altitude(altitude), m_field{NAN, NAN, NAN}
    {
    }

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The accepted location and its field, valid after IDOK.
    double m_longitude, m_latitude, m_altitude;
    velmora::FieldValues m_field;

protected:
    // One handler serves the three edits, because any of them changes the whole field.
    afx_msg void OnLocationChanged();
    DECLARE_MESSAGE_MAP()

private:
    void SetText(int id, const std::string& text)
    {
        if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text.c_str());
    }
    // Reads the three edits and computes the field there; false with the
    // reason in *why when the location is not usable.
    bool Evaluate(double* longitude, double* latitude, double* altitude, velmora::FieldValues* field, std::string* why);
    void ShowField();

    // Read once in OnInitDialog(), so that the field shown, the field accepted and the date line
    // agree even if the model date changes while the dialog is open.
    double m_year = NAN;
};

BEGIN_MESSAGE_MAP(CVelmoraEditDlg, CDialog)
ON_EN_CHANGE(IDC_VELMORA_LONGITUDE, OnLocationChanged)
ON_EN_CHANGE(IDC_VELMORA_LATITUDE, OnLocationChanged)
ON_EN_CHANGE(IDC_VELMORA_ALTITUDE, OnLocationChanged)
END_MESSAGE_MAP()

BOOL CVelmoraEditDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_year = CIGRFVector::GetModelDecimalYear();
    const CIGRFModel* model = CIGRFModel::Bundled();
    if (std::isnan(m_year)) {
        SetText(IDC_VELMORA_DATE, Text(velmora::IDS_NO_VALID_DATE, model->GetName()));
    } else {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, m_year, std::chars_format::fixed, 3);
        std::string year(buf, r.ptr);
        for (char& c : year)
            if (c == '.') c = DecimalSeparator();
        SetText(IDC_VELMORA_DATE, Text(velmora::IDS_MODEL_AT, model->GetName(), year));
    }
    // Setting texts raises no change notification: show the field once here.
    SetText(IDC_VELMORA_LONGITUDE, FormatNumber(m_longitude));
    SetText(IDC_VELMORA_LATITUDE, FormatNumber(m_latitude));
    SetText(IDC_VELMORA_ALTITUDE, FormatNumber(m_altitude));
    ShowField();
    return TRUE;
}

bool CVelmoraEditDlg::Evaluate(double* longitude, double* latitude, double* altitude, velmora::FieldValues* field,
                               std::string* why)
{
    struct Entry {
        int id;
        UINT notNumber;
        double* value;
    };
    const Entry entries[] = {{IDC_VELMORA_LONGITUDE, velmora::IDS_LONGITUDE_NOT_NUMBER, longitude},
                             {IDC_VELMORA_LATITUDE, velmora::IDS_LATITUDE_NOT_NUMBER, latitude},
                             {IDC_VELMORA_ALTITUDE, velmora::IDS_ALTITUDE_NOT_NUMBER, altitude}};
    for (const Entry& e : entries) {
        CString text;
        if (CWnd* w = GetDlgItem(e.id)) w->GetWindowText(text);
        if (!ReadNumber(text.str(), e.value)) {
            *why = Text(e.notNumber);
            return false;
        }
    }
    if (!(*latitude >= velmora::kMinLatitude && *latitude <= velmora::kMaxLatitude)) {
        *why = Text(velmora::IDS_LATITUDE_RANGE);
        return false;
    }
    if (!(*altitude >= velmora::kMinAltitude)) {
        *why = Text(velmora::IDS_ALTITUDE_RANGE);
        return false;
    }
    const CIGRFModel* model = CIGRFModel::Bundled();
    if (!velmora::FieldAt(model, m_year, *longitude, *latitude, *altitude, field)) {
        *why = Text(velmora::IDS_DATE_OUTSIDE);
        return false;
    }
    return true;
}

void CVelmoraEditDlg::ShowField()
{
    double lon, lat, alt;
    velmora::FieldValues f;
    std::string why;
    const bool ok = Evaluate(&lon, &lat, &alt, &f, &why);
    // After a failure f holds no values and must not be read. Blank fields also keep the results
    // of an earlier location from standing beside a new, unusable one.
    SetText(IDC_VELMORA_DECLINATION, ok ? FormatNumber(f.declination) : std::string());
    SetText(IDC_VELMORA_INCLINATION, ok ? FormatNumber(f.inclination) : std::string());
    SetText(IDC_VELMORA_INTENSITY, ok ? FormatNumber(f.intensityNt) : std::string());
    // On success why is still empty, which clears an earlier message.
    SetText(IDC_VELMORA_STATUS, why);
}

void CVelmoraEditDlg::OnLocationChanged() { ShowField(); }

// Evaluates the texts again instead of relying on what was last displayed, and ends the dialog
// itself, without calling the base class.
void CVelmoraEditDlg::OnOK()
{
    double lon, lat, alt;
    velmora::FieldValues f;
    std::string why;
    if (!Evaluate(&lon, &lat, &alt, &f, &why)) {
        // The dialog stays open with the reason; Cancel leaves it.
        SetText(IDC_VELMORA_STATUS, why);
        return;
    }
    // The members change together and only here, so a refused or cancelled entry leaves the
    // starting location intact.
    m_longitude = lon, m_latitude = lat, m_altitude = alt, m_field = f;
    EndDialog(IDOK);
}

}  // namespace

// Returns 1 when a new location was accepted, and 2 when nType is another kind of edit or the
// dialog ended without OK; the object is then unchanged.
int CIGRFVector::Edit(int nType, int /*nFlags*/)
{
    if (nType != EditLocation) return 2;
    // Must precede the dialog, whose template is looked up among the joined modules.
    JoinFramework();
    CVelmoraEditDlg dlg(m_setLongitude, m_setLatitude, m_setAltitude);
    if (dlg.DoModal() != IDOK) return 2;
    m_setLongitude = dlg.m_longitude;
    m_setLatitude = dlg.m_latitude;
    m_setAltitude = dlg.m_altitude;
    // Takes the field from the dialog, so the results are the ones computed on OK. The set
    // longitude keeps the value as typed while the result is wrapped: 190 is stored as 190 above
    // and as -170 here.
    TakeOver(dlg.m_longitude, dlg.m_latitude, dlg.m_altitude, dlg.m_field.declination, dlg.m_field.inclination,
             dlg.m_field.intensityNt);
    return 1;
}
