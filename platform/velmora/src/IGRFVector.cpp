/*
 * Turns a stored location and a model date into declination, inclination and intensity. The
 * setters only store; Compute resolves the date, lets FieldAt synthesise and convert the field,
 * and passes the result to TakeOver. The result members stay NaN until TakeOver first runs, and a
 * failed Compute leaves them as they were. The date is shared by all vectors behind a mutex: a
 * fixed year wins, then VELMORA_DATE, then today's date in UTC.
 */
#include "IGRFVector.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "VelmoraInternal.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// Guards the flag and the year together; g_fixedYear counts only while g_dateFixed is true.
std::mutex g_dateMutex;
bool g_dateFixed = false;
double g_fixedYear = 0.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

double CIGRFVector::DecimalYearOf(int year, int month, int day)
{
    // The month must be tested before DaysInMonth, which uses it as an array index.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return NAN;
    int doy = day;
    for (int m = 1; m < month; ++m) doy += DaysInMonth(year, m);
    // Counts whole days elapsed, so 1 January is exactly the year; 2 July 2025 is day 183 and
    // gives 2025 + 182/365, about 2025.4986.
    return year + (doy - 1) / (IsLeap(year) ? 366.0 : 365.0);
}

double velmora::ParseIsoDate(const char* text)
{
    // Exactly YYYY-MM-DD.
    if (!text || std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return NAN;
    int y, m, d;
    // from_chars accepts a minus sign, so the first character is checked to be a digit; otherwise
    // "-123" would pass as a year.
    auto digits = [&](int from, int len, int* v) {
        auto [end, ec] = std::from_chars(text + from, text + from + len, *v);
        return ec == std::errc() && end == text + from + len && text[from] >= '0' && text[from] <= '9';
    };
    if (!digits(0, 4, &y) || !digits(5, 2, &m) || !digits(8, 2, &d)) return NAN;
    return CIGRFVector::DecimalYearOf(y, m, d);
}

bool CIGRFVector::SetModelDate(int year, int month, int day)
{
    double t = DecimalYearOf(year, month, day);
    if (std::isnan(t)) return false;
    SetModelDecimalYear(t);
    return true;
}

void CIGRFVector::SetModelDecimalYear(double t)
{
    std::lock_guard<std::mutex> lock(g_dateMutex);
    g_dateFixed = true;
    // Stored unchecked: a NaN still overrides the environment and the clock, and Compute then
    // returns 0.
    g_fixedYear = t;
}

void CIGRFVector::ClearModelDate()
{
    std::lock_guard<std::mutex> lock(g_dateMutex);
    g_dateFixed = false;
}

double CIGRFVector::GetModelDecimalYear()
{
    {
        std::lock_guard<std::mutex> lock(g_dateMutex);
        if (g_dateFixed) return g_fixedYear;
    }
    // A malformed value yields NaN instead of falling back to today; an empty one counts as unset.
    if (const char* env = std::getenv("VELMORA_DATE"); env && *env) return velmora::ParseIsoDate(env);
    std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    // gmtime_s returns 0 on success and takes the result first, the reverse of gmtime_r on both
    // counts.
    if (now == static_cast<std::time_t>(-1) || gmtime_s(&utc, &now) != 0) return NAN;
#else
    if (now == static_cast<std::time_t>(-1) || !gmtime_r(&now, &utc)) return NAN;
#endif
    return DecimalYearOf(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

CIGRFVector::CIGRFVector()
    : m_setLongitude(0.0), m_setLatitude(0.0), m_setAltitude(0.0), m_units(MagUnitNanotesla), m_declination(NAN),
      m_inclination(NAN), m_intensity(NAN), m_longitude(NAN), m_latitude(NAN), m_altitude(NAN)
{
}

CIGRFVector::~CIGRFVector() = default;

void CIGRFVector::SetLongitude(double longitude) { m_setLongitude = longitude; }
void CIGRFVector::SetLatitude(double latitude) { m_setLatitude = latitude; }
void CIGRFVector::SetAltitude(double altitude) { m_setAltitude = altitude; }

void CIGRFVector::SetMagUnitSystem(MagUnitSystem units)
{
    // An unknown unit is ignored. A new one applies from the next TakeOver; the intensity already
    // held is not converted.
    if (units == MagUnitTesla || units == MagUnitNanotesla || units == MagUnitGauss) m_units = units;
}

bool velmora::FieldAt(const CIGRFModel* model, double t, double longitude, double latitude, double altitude,
                      FieldValues* out)
{
    double b[3];
    // Synthesize takes latitude before longitude, unlike this function. On failure out is left
    // untouched.
    if (!model || !model->Synthesize(t, latitude, longitude, altitude, b)) return false;
    const double horizontal = std::hypot(b[0], b[1]);
    // At a point where the horizontal field vanishes atan2(0, 0) gives 0.
    out->declination = std::atan2(b[1], b[0]) * kDegreesPerRadian;
    // b[2] points down, so inclination is positive where the field dips into the ground: 20000
    // horizontal and 20000 down give 45 degrees.
    out->inclination = std::atan2(b[2], horizontal) * kDegreesPerRadian;
    out->intensityNt = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    return true;
}

int CIGRFVector::Compute(CIGRFModel* model)
{
    velmora::FieldValues f;
    if (!velmora::FieldAt(model ? model : CIGRFModel::Bundled(), GetModelDecimalYear(), m_setLongitude, m_setLatitude,
                          m_setAltitude, &f))
        return 0;
    TakeOver(m_setLongitude, m_setLatitude, m_setAltitude, f.declination, f.inclination, f.intensityNt);
    return 1;
}

void CIGRFVector::TakeOver(double longitude, double latitude, double altitude, double declination, double inclination,
                           double intensityNt)
{
    // Only the result is wrapped: a set longitude of 190 is reported as -170.
    m_longitude = velmora::WrapLongitude(longitude);
    m_latitude = latitude;
    m_altitude = altitude;
    m_declination = declination;
    m_inclination = inclination;
    // For example, 50000 nT becomes 5e-5 tesla or 0.5 gauss.
    m_intensity = m_units == MagUnitTesla   ? intensityNt * 1e-9
                  : m_units == MagUnitGauss ? intensityNt * 1e-5
                                            : intensityNt;
}
