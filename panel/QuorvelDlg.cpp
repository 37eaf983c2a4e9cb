#include "QuorvelDlg.h"

#include "CNotation.h"
#include "IGRFVector.h"
#include "LocalNumber.h"

CQuorvelDlg* g_pQuorvelDlg = nullptr;

namespace {

const char kProfileSection[] = "IGRF";
const char kLongitudeKey[] = "Longitude";
const char kLatitudeKey[] = "Latitude";
const char kAltitudeKey[] = "Altitude";

// atof in C notation, whatever locale the host has set: the longest numeric
// prefix after leading white space, 0.0 when there is none.
double ReadProfileNumber(const CString& text) { return StrtodC(text.GetString(), nullptr); }

double GetProfileNumber(const char* key)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return ReadProfileNumber("0.0");
    return ReadProfileNumber(app->GetProfileString(kProfileSection, key, "0.0"));
}

// "%f": fixed notation, six decimals, any length.
void WriteProfileNumber(const char* key, double value)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return;
    CString text;
    text.Format("%f", value);
    app->WriteProfileString(kProfileSection, key, text);
}

}  // namespace

CQuorvelDlg::CQuorvelDlg(CWnd* pParent, ParamsChangedFn pfnParamsChanged, std::uintptr_t pParamsChangedArg,
                         DWORD dwInitParam)
    : CDialog(IDD, pParent), m_pfnParamsChanged(pfnParamsChanged), m_pParamsChangedArg(pParamsChangedArg),
      m_dwInitParam(dwInitParam), m_dSampleInterval(1.0), m_dLatitude(0.0), m_dLongitude(0.0), m_dAltitude(0.0),
      m_dFieldDeclination(0.0), m_dFieldInclination(0.0), m_dMagDeclination(0.0), m_dMagInclination(0.0),
      m_nMagType(-1), m_dDensity(2700.0), m_dFieldIntensity(60000.0), m_dSusceptibility(0.01), m_dMagnetization(1.0),
      m_dMagIntensity(0.0)
{
}

CQuorvelDlg::~CQuorvelDlg() = default;

// The order is the exchange order: a failing field stops a save there.
void CQuorvelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_LocalReal(pDX, IDC_FIELD_DECLINATION, m_dFieldDeclination);
    DDX_LocalReal(pDX, IDC_FIELD_INCLINATION, m_dFieldInclination);
    DDX_LocalReal(pDX, IDC_MAG_DECLINATION, m_dMagDeclination);
    DDX_LocalReal(pDX, IDC_MAG_INCLINATION, m_dMagInclination);
    DDX_CBIndex(pDX, IDC_MAG_TYPE, m_nMagType);
    DDX_LocalReal(pDX, IDC_DENSITY, m_dDensity);
    DDX_LocalReal(pDX, IDC_FIELD_INTENSITY, m_dFieldIntensity);
    DDX_LocalReal(pDX, IDC_SUSCEPTIBILITY, m_dSusceptibility);
}

BEGIN_MESSAGE_MAP(CQuorvelDlg, CDialog)
ON_BN_CLICKED(IDC_IGRF, OnIGRF)
ON_CBN_SELCHANGE(IDC_MAG_TYPE, OnMagTypeChanged)
END_MESSAGE_MAP()

BOOL CQuorvelDlg::OnInitDialog()
{
    // Fills the combo and shows the constructor values; m_nMagType is -1, so
    // nothing is selected yet.
    CDialog::OnInitDialog();
    UpdateData(TRUE);
    m_nMagType = 0;

    m_dLongitude = GetProfileNumber(kLongitudeKey);
    m_dLatitude = GetProfileNumber(kLatitudeKey);
    m_dAltitude = GetProfileNumber(kAltitudeKey);

    CIGRFVector field;
    field.SetLongitude(m_dLongitude);
    field.SetLatitude(m_dLatitude);
    field.SetAltitude(m_dAltitude);
    field.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    // Outside the model (location or date) the field keeps the values just
    // pulled from the controls; nothing is reported.
    if (field.Compute(nullptr)) {
        m_dFieldDeclination = field.GetDeclination();
        m_dFieldInclination = field.GetInclination();
        m_dFieldIntensity = field.GetIntensity();
    }
    UpdateData(FALSE);
    return TRUE;
}

void CQuorvelDlg::OnIGRF()
{
    // A field that does not read has shown its prompt; the edit goes ahead
    // from the stored location all the same.
    UpdateData(TRUE);

    CIGRFVector field;
    field.SetLongitude(m_dLongitude);
    field.SetLatitude(m_dLatitude);
    field.SetAltitude(m_dAltitude);
    field.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    if (field.Edit(CIGRFVector::EditLocation, 0) != 1) return;

    m_dFieldDeclination = field.GetDeclination();
    m_dFieldInclination = field.GetInclination();
    m_dFieldIntensity = field.GetIntensity();
    m_dLongitude = field.GetLongitude();
    m_dLatitude = field.GetLatitude();
    m_dAltitude = field.GetAltitude();
    m_dMagnetization = InducedMagnetization(m_dSusceptibility, m_dFieldIntensity);
    UpdateData(FALSE);

    WriteProfileNumber(kLongitudeKey, m_dLongitude);
    WriteProfileNumber(kLatitudeKey, m_dLatitude);
    WriteProfileNumber(kAltitudeKey, m_dAltitude);

    // Last, so that the host finds the profile and the controls up to date.
    if (m_pfnParamsChanged != nullptr) m_pfnParamsChanged(m_pParamsChangedArg);
}

void CQuorvelDlg::OnMagTypeChanged()
{
    UpdateData(TRUE);
    const int type = m_nMagType;
    // A disabled field keeps its text and still takes part in every exchange.
    if (CWnd* declination = GetDlgItem(IDC_MAG_DECLINATION)) declination->EnableWindow(type == 1);
    if (CWnd* inclination = GetDlgItem(IDC_MAG_INCLINATION)) inclination->EnableWindow(type == 1);
}
