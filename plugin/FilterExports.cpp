// The nine exports of the module. Everything runs on the host's
// user-interface thread, which owns the panel's window.
#include "FilterExports.h"

#include <new>
#include <type_traits>

#include "AfxWin.h"
#include "FilterSpectrum.h"
#include "QuorvelDlg.h"

#ifdef _WIN32
// The module's .def file lists the exports, under their undecorated names.
#define BRISANDEL_EXPORT extern "C"
#else
#define BRISANDEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

const char kFilterName[] = "Brisandel";
const char kShortFilterName[] = "QVX";

// The panel, once Initialise has created its window; null before that, or
// after a creation that failed, so that the exports that use it do nothing.
CQuorvelDlg* Panel()
{
    if (g_pQuorvelDlg == nullptr || !IsWindow(g_pQuorvelDlg->GetSafeHwnd())) return nullptr;
    return g_pQuorvelDlg;
}

}  // namespace

BRISANDEL_EXPORT const char* GetFilterName() { return kFilterName; }

BRISANDEL_EXPORT void GetShortFilterName(CString* shortName)
{
    if (CQuorvelDlg* panel = Panel()) panel->UpdateData(TRUE);
    // Format, so that the string's storage stays the framework's.
    if (shortName != nullptr) shortName->Format(kShortFilterName);
}

BRISANDEL_EXPORT int IsLineFilter() { return 1; }

BRISANDEL_EXPORT int FFTFilter() { return 1; }

BRISANDEL_EXPORT int FilterOptions() { return 4; }

BRISANDEL_EXPORT int Initialise(CWnd* parent, ParamsChangedFn callback, std::uintptr_t callbackArg,
                                std::uint32_t initParam)
{
    // The host calls this once; a second call keeps the panel it has.
    if (g_pQuorvelDlg != nullptr) return IsWindow(g_pQuorvelDlg->GetSafeHwnd()) ? TRUE : FALSE;

    CQuorvelDlg* panel = new (std::nothrow) CQuorvelDlg(parent, callback, callbackArg, initParam);
    if (panel == nullptr) return FALSE;
    // Lives until the process ends; the window goes with the host's.
    g_pQuorvelDlg = panel;
    return panel->Create(CQuorvelDlg::IDD, parent);
}

BRISANDEL_EXPORT int ShowProperties(int show)
{
    CQuorvelDlg* panel = Panel();
    if (panel == nullptr) return 0;
    if (show != 0) {
        panel->ShowWindow(SW_SHOW);
        return panel->InvalidateRect(nullptr, FALSE);
    }
    return panel->ShowWindow(SW_HIDE);
}

BRISANDEL_EXPORT int DataLoaded(double sampleInterval)
{
    CQuorvelDlg* panel = Panel();
    if (panel == nullptr) return 0;
    panel->UpdateData(TRUE);
    panel->m_dSampleInterval = sampleInterval;
    return panel->UpdateData(FALSE);
}

BRISANDEL_EXPORT int RunFilter2(const SpectrumBin* spectrumIn, std::int32_t binCount, SpectrumBin* spectrumOut,
                                std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                double lineAzimuth)
{
    CQuorvelDlg* panel = Panel();
    if (panel == nullptr) return 0;

    // A field that does not read has been reported; the run goes on with
    // the values held, and the load puts them back into the fields.
    panel->UpdateData(TRUE);
    panel->m_dMagnetization = InducedMagnetization(panel->m_dSusceptibility, panel->m_dFieldIntensity);
    panel->UpdateData(FALSE);

    if (binCount >= 1 && (spectrumIn == nullptr || spectrumOut == nullptr)) return 0;

    const GeoVector fieldVector = {panel->m_dFieldIntensity, panel->m_dFieldDeclination, panel->m_dFieldInclination};
    const GeoVector magVector = {panel->m_dMagIntensity, panel->m_dMagDeclination, panel->m_dMagInclination};
    const GeoVector auxVector = {0.0, 0.0, 0.0};
    const std::int32_t filterType = PseudoMagnetic;
    FilterSpectrum(fieldVector, magVector, filterType, spectrumIn, binCount, auxVector, panel->m_nMagType + 1,
                   spectrumOut, panel->m_dSampleInterval, lineAzimuth,
                   0.0,  // continuationBase
                   1.0,  // derivativeOrder
                   0.0,  // butterworthOrder
                   0.0,  // butterworthCutoff
                   0.0,  // depthTop
                   0.0,  // depthBottom
                   panel->m_dDensity, panel->m_dMagnetization);

    if (binCount <= 0) return 0;
    // The host's inverse transform is unnormalised. Divide, not multiply by
    // 1/n, so that the result is the correctly rounded quotient.
    const double n = static_cast<double>(binCount);
    for (std::int32_t j = 0; j < binCount; ++j) {
        spectrumOut[j].re = spectrumOut[j].re / n;
        spectrumOut[j].im = spectrumOut[j].im / n;
    }
    return 0;
}

// A host calls through the pointer types of the header: the definitions
// must not drift from them.
static_assert(std::is_same_v<decltype(&GetFilterName), GetFilterNameFn>);
static_assert(std::is_same_v<decltype(&GetShortFilterName), GetShortFilterNameFn>);
static_assert(std::is_same_v<decltype(&IsLineFilter), IsLineFilterFn>);
static_assert(std::is_same_v<decltype(&FFTFilter), FFTFilterFn>);
static_assert(std::is_same_v<decltype(&FilterOptions), FilterOptionsFn>);
static_assert(std::is_same_v<decltype(&Initialise), InitialiseFn>);
static_assert(std::is_same_v<decltype(&ShowProperties), ShowPropertiesFn>);
static_assert(std::is_same_v<decltype(&DataLoaded), DataLoadedFn>);
static_assert(std::is_same_v<decltype(&RunFilter2), RunFilter2Fn>);
