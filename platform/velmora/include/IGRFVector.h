// Velmora: the International Geomagnetic Reference Field at one location.
//
// CIGRFVector holds a location and, after a successful Compute or an accepted
// Edit, the main-field vector there. CIGRFModel holds a set of Gauss
// coefficients: the bundled IGRF-14, or another model read from a file in
// IAGA's SHC format.
//
// Units
//   longitude   degrees, east positive; any finite value is accepted and
//               values outside [-180, 180] are reduced into (-180, 180]
//   latitude    degrees, geodetic (WGS-84), north positive, -90 to 90
//   altitude    metres above the WGS-84 ellipsoid, not below -100 km
//   declination degrees, east of true (geodetic) north positive
//   inclination degrees, downwards positive
//   intensity   nT for MagUnitNanotesla (the default), else see MagUnitSystem
//
// Date
//   The field is evaluated at a decimal year t. A calendar date becomes
//   t = year + (day of year - 1) / (days in that year), i.e. 00:00 UT of that
//   day, the convention of NOAA's online magnetic-field calculator. The date
//   used is, in order of precedence: the one fixed by SetModelDate or
//   SetModelDecimalYear; the environment variable VELMORA_DATE=YYYY-MM-DD;
//   today's date (UTC). IGRF-14 covers 1900.0 to 2030.0 inclusive.
//
// Poles
//   At latitude +-90 the horizontal components are those of the limit along
//   the given meridian: north points along that meridian (towards the pole and
//   beyond), so the declination there is the limit of the declination met when
//   approaching the pole along the given longitude.
#ifndef VELMORA_IGRFVECTOR_H
#define VELMORA_IGRFVECTOR_H

#include <string>
#include <vector>

#if defined(_WIN32) && defined(VELMORA_BUILD)
#define VELMORA_API __declspec(dllexport)
#elif defined(_WIN32)
#define VELMORA_API __declspec(dllimport)
#else
#define VELMORA_API __attribute__((visibility("default")))
#endif

// Control ids of the location editor that CIGRFVector::Edit shows. A host
// that answers the dialog without a user fills these edits and presses OK.
enum {
    IDD_VELMORA_EDIT = 7000,         // the editor's dialog template
    IDC_VELMORA_LONGITUDE = 7001,    // edit: longitude, degrees
    IDC_VELMORA_LATITUDE = 7002,     // edit: latitude, degrees
    IDC_VELMORA_ALTITUDE = 7003,     // edit: altitude, metres
    IDC_VELMORA_DECLINATION = 7004,  // read-only edit: declination, degrees
    IDC_VELMORA_INCLINATION = 7005,  // read-only edit: inclination, degrees
    IDC_VELMORA_INTENSITY = 7006,    // read-only edit: intensity, nT
    IDC_VELMORA_DATE = 7007,         // label: the model and its decimal year
    IDC_VELMORA_STATUS = 7008        // label: why the location cannot be taken
};

// A spherical-harmonic main-field model: Gauss coefficients g(n,m), h(n,m)
// in nT at a series of epochs, linearly interpolated between them. Loading
// never throws; a failed load leaves the model empty and GetError() says
// which line was wrong and what was expected there.
class VELMORA_API CIGRFModel {
public:
    CIGRFModel();
    virtual ~CIGRFModel();

    // The IGRF-14 coefficients compiled into the library. The object lives
    // until the process ends and must not be deleted.
    static CIGRFModel* Bundled();

    // Reads an SHC file (comment lines beginning with '#', a header line
    // "nmin nmax ntimes order step [start end]", a line of ntimes epochs, then
    // one row "n m value..." per coefficient, m < 0 for h(n,|m|)). Returns
    // false and leaves the model empty when the file cannot be read or parsed.
    bool LoadFile(const char* path);
    // The same from text in memory; sourceName only labels error messages.
    bool LoadText(const char* text, const char* sourceName);

    bool IsLoaded() const { return m_maxDegree > 0; }
    const std::string& GetError() const { return m_error; }
    const std::string& GetName() const { return m_name; }
    int GetMaxDegree() const { return m_maxDegree; }
    double GetFirstEpoch() const { return m_epochs.empty() ? 0.0 : m_epochs.front(); }
    double GetLastEpoch() const { return m_epochs.empty() ? 0.0 : m_epochs.back(); }

    // g(n,m) and h(n,m) in nT at decimal year t, linearly interpolated; NaN
    // outside the model's degrees or epochs.
    double GetG(int n, int m, double t) const;
    double GetH(int n, int m, double t) const;

    // Field components at decimal year t in the local geodetic frame: north,
    // east and down, in nT. latitude and longitude in degrees (geodetic),
    // altitude in metres above the ellipsoid. Returns false, leaving xyz
    // untouched, for inputs outside the ranges in the file header above.
    bool Synthesize(double t, double latitude, double longitude, double altitude, double xyz[3]) const;

private:
    bool Fail(const std::string& message);
    // Interpolated coefficients at t: gh[k] for the k-th (n,m) pair in
    // the order n = 1.., m = 0..n; h is 0 for m = 0.
    bool CoefficientsAt(double t, double* g, double* h) const;
    int Index(int n, int m) const { return n * (n + 1) / 2 + m - 1; }

    std::string m_name;
    std::string m_error;
    int m_maxDegree;
    std::vector<double> m_epochs;
    std::vector<double> m_g;  // [epoch][Index(n,m)]
    std::vector<double> m_h;
};

class VELMORA_API CIGRFVector {
public:
    enum MagUnitSystem { MagUnitTesla = 0, MagUnitNanotesla = 1, MagUnitGauss = 2 };
    // Edit's nType for the location editor with the bundled model.
    enum EditType { EditLocation = 257 };

    CIGRFVector();
    virtual ~CIGRFVector();

    // The location to compute at or to start the editor from (units above).
    void SetLongitude(double longitude);
    void SetLatitude(double latitude);
    void SetAltitude(double altitude);
    // The unit of GetIntensity; values outside the enumeration are ignored.
    void SetMagUnitSystem(MagUnitSystem units);

    // Computes the field at the location set, with the given model or, for
    // null, the bundled IGRF-14. Returns 1 on success. Returns 0, leaving
    // every getter as it was, for a non-finite location, a latitude beyond
    // +-90, an altitude below -100 km, or a date outside the model (a
    // malformed VELMORA_DATE counts as outside).
    virtual int Compute(CIGRFModel* model);

    // The library's own modal editor of the location, which shows the field
    // there. nType 257 selects the location editor with the bundled model;
    // nFlags is reserved (pass 0). Returns 1 when the user pressed OK on a
    // location inside the model, and the getters then return that location
    // and its field; returns 2 on Cancel (or for an unknown nType, or when no
    // dialog can be shown), and nothing changes. OK on text that is no number,
    // or on a location outside the model, keeps the dialog open with the
    // reason shown in IDC_VELMORA_STATUS.
    virtual int Edit(int nType, int nFlags);

    // The field and location of the last successful Compute or accepted Edit;
    // NaN before the first. Longitude is reduced as stated above.
    double GetDeclination() const { return m_declination; }
    double GetInclination() const { return m_inclination; }
    double GetIntensity() const { return m_intensity; }
    double GetLongitude() const { return m_longitude; }
    double GetLatitude() const { return m_latitude; }
    double GetAltitude() const { return m_altitude; }

    // The date for every vector in the process. SetModelDate takes a calendar
    // date (Gregorian) and returns false, changing nothing, for a date that
    // does not exist. SetModelDecimalYear takes t as it is (NaN or a year
    // outside the model then makes Compute fail). ClearModelDate returns to
    // VELMORA_DATE or today.
    static bool SetModelDate(int year, int month, int day);
    static void SetModelDecimalYear(double t);
    static void ClearModelDate();
    // The decimal year Compute would use now; NaN when VELMORA_DATE is set but
    // is not a valid YYYY-MM-DD date.
    static double GetModelDecimalYear();
    // t of 00:00 UT on the given date by the rule above; NaN for a date that
    // does not exist.
    static double DecimalYearOf(int year, int month, int day);

private:
    void TakeOver(double longitude, double latitude, double altitude, double declination, double inclination,
                  double intensityNt);

    double m_setLongitude;
    double m_setLatitude;
    double m_setAltitude;
    MagUnitSystem m_units;
    double m_declination;
    double m_inclination;
    double m_intensity;
    double m_longitude;
    double m_latitude;
    double m_altitude;
};

namespace velmora {

// The locations Compute and Edit accept: latitude in degrees, altitude in
// metres above the ellipsoid.
inline constexpr double kMinLatitude = -90.0;
inline constexpr double kMaxLatitude = 90.0;
inline constexpr double kMinAltitude = -100000.0;

// WGS-84 ellipsoid and the IGRF reference radius, km.
inline constexpr double kEquatorialRadiusKm = 6378.137;
inline constexpr double kFlattening = 1.0 / 298.257223563;
inline constexpr double kReferenceRadiusKm = 6371.2;

// Geodetic latitude (degrees) and height above the ellipsoid (km) to the
// geocentric radius (km) and the sine and cosine of the geocentric latitude.
// Exact at the poles and the equator.
VELMORA_API void GeodeticToGeocentric(double latitude, double heightKm, double* radiusKm, double* sinLatitude,
                                      double* cosLatitude);

// Sine and cosine of an angle in degrees, reduced exactly first so that
// multiples of 90 give exact 0 and +-1.
VELMORA_API void SinCosDegrees(double degrees, double* sine, double* cosine);

// A longitude in degrees as Velmora reports it: kept within [-180, 180],
// otherwise reduced into (-180, 180].
VELMORA_API double WrapLongitude(double longitude);

}  // namespace velmora

#endif
