// CQuorvelDlg: the filter's properties panel, a child dialog that the host
// embeds, and the one home of every filter setting. Other code reads and
// writes the members directly: UpdateData(TRUE) first copies the controls
// into them, UpdateData(FALSE) shows changed members.
#pragma once

#include <cstdint>

#include "AfxWin.h"
#include "QuorvelControls.h"

// Magnetization (A/m) induced in a CGS volume susceptibility by a field of
// fieldIntensity nT: 4 pi k H with H = F 1e-9 / mu0 = F / (400 pi) A/m,
// which is k F / 100. Evaluated left to right.
inline double InducedMagnetization(double susceptibility, double fieldIntensity)
{
    return susceptibility * fieldIntensity / 100.0;
}

class CQuorvelDlg : public CDialog {
public:
    enum { IDD = IDD_QUORVEL };

    CQuorvelDlg(CWnd* pParent, ParamsChangedFn pfnParamsChanged, std::uintptr_t pParamsChangedArg, DWORD dwInitParam);
    ~CQuorvelDlg() override;

    ParamsChangedFn m_pfnParamsChanged;  // may be null: then nobody is told
    std::uintptr_t m_pParamsChangedArg;
    DWORD m_dwInitParam;       // kept for the host; read by nothing
    double m_dSampleInterval;  // host's distance unit; 1.0 until DataLoaded
    double m_dLatitude;        // reference-field location, Velmora's units
    double m_dLongitude;
    double m_dAltitude;
    double m_dFieldDeclination;  // degrees
    double m_dFieldInclination;  // degrees, positive down
    double m_dMagDeclination;    // degrees, arbitrary direction only
    double m_dMagInclination;    // degrees, arbitrary direction only
    int m_nMagType;              // combo index; -1 until OnInitDialog
    double m_dDensity;           // kg/m^3
    double m_dFieldIntensity;    // nT
    double m_dSusceptibility;    // CGS
    double m_dMagnetization;     // A/m, derived again by every filter run
    double m_dMagIntensity;      // intensity handed with the magnetization direction

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnIGRF();
    afx_msg void OnMagTypeChanged();
    DECLARE_MESSAGE_MAP()
};

// The one panel; null until Initialise makes it. Never deleted.
extern CQuorvelDlg* g_pQuorvelDlg;
