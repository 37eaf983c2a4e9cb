// Reading SHC coefficient files and synthesising the main field.
//
// Synthesis (e.g. Langel, "The main field", in Geomagnetism vol. 1, 1987;
// Winch et al., Geophys. J. Int. 160, 2005): with geocentric radius r,
// colatitude theta and longitude phi, reference radius a = 6371.2 km,
//   V = a sum_n (a/r)^(n+1) sum_m (g cos m phi + h sin m phi) P_n^m(cos theta)
// with Schmidt semi-normalised P_n^m. B = -grad V gives, geocentrically,
//   X (north) =  sum (a/r)^(n+2) (g cos + h sin) dP_n^m/dtheta
//   Y (east)  =  sum (a/r)^(n+2) m (g sin - h cos) P_n^m / sin theta
//   Z (down)  = -sum (n+1) (a/r)^(n+2) (g cos + h sin) P_n^m.
// P_n^m / sin theta is carried by its own recursion (every P_n^m with m >= 1
// holds a factor sin theta), so Y needs no division and stays finite at the
// poles. X and Z are then rotated by the angle between the geodetic and
// the geocentric vertical.
#include "IGRFVector.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

extern const char g_velmoraIgrf14Shc[];

namespace velmora {

void SinCosDegrees(double degrees, double* sine, double* cosine)
{
    // remainder() is exact; so is subtracting a multiple of 90 from a value
    // within +-180, which leaves r in [-45, 45] and the quadrant in q.
    double r = std::remainder(degrees, 360.0);
    int q = static_cast<int>(std::lround(r / 90.0));
    r -= 90.0 * q;
    r *= 3.14159265358979323846 / 180.0;
    double s = std::sin(r), c = std::cos(r);
    switch (q & 3) {
    case 0:
        *sine = s;
        *cosine = c;
        break;
    case 1:
        *sine = c;
        *cosine = -s;
        break;
    case 2:
        *sine = -s;
        *cosine = -c;
        break;
    default:
        *sine = -c;
        *cosine = s;
        break;
    }
}

double WrapLongitude(double longitude)
{
    if (longitude >= -180.0 && longitude <= 180.0) return longitude;
    double r = std::remainder(longitude, 360.0);
    return r == -180.0 ? 180.0 : r;
}

void GeodeticToGeocentric(double latitude, double heightKm, double* radiusKm, double* sinLatitude, double* cosLatitude)
{
    const double a = kEquatorialRadiusKm;
    const double e2 = kFlattening * (2.0 - kFlattening);
    double s, c;
    SinCosDegrees(latitude, &s, &c);
    // Prime-vertical radius of curvature; p and z are the distance from the
    // rotation axis and above the equatorial plane.
    double nu = a / std::sqrt(1.0 - e2 * s * s);
    double p = (nu + heightKm) * c;
    double z = (nu * (1.0 - e2) + heightKm) * s;
    double r = std::hypot(p, z);
    *radiusKm = r;
    *sinLatitude = z / r;
    *cosLatitude = p / r;
}

}  // namespace velmora

namespace {

std::string LineLabel(const std::string& name, int line) { return name + ": line " + std::to_string(line) + ": "; }

// Splits one line into blank-separated fields.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Whole-field, locale-independent number reading.
bool ReadNumber(const std::string& text, double* value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, *value);
    return ec == std::errc() && end == last && std::isfinite(*value);
}

bool ReadInteger(const std::string& text, int* value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, *value);
    return ec == std::errc() && end == last;
}

}  // namespace

CIGRFModel::CIGRFModel() : m_maxDegree(0) {}

CIGRFModel::~CIGRFModel() = default;

CIGRFModel* CIGRFModel::Bundled()
{
    static CIGRFModel* model = [] {
        auto* m = new CIGRFModel;
        m->LoadText(g_velmoraIgrf14Shc, "IGRF-14");
        return m;
    }();
    return model;
}

bool CIGRFModel::Fail(const std::string& message)
{
    m_error = message;
    m_maxDegree = 0;
    m_epochs.clear();
    m_g.clear();
    m_h.clear();
    return false;
}

bool CIGRFModel::LoadFile(const char* path)
{
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) {
        m_name = path ? path : "";
        return Fail("cannot open '" + m_name + "': " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Fail(std::string("cannot read '") + path + "'");
    return LoadText(text.str().c_str(), path);
}

bool CIGRFModel::LoadText(const char* text, const char* sourceName)
{
    m_name = sourceName ? sourceName : "";
    m_error.clear();
    std::istringstream in(text ? text : "");
    std::string line;
    int lineNo = 0;

    // Next line that is neither blank nor a comment, split into fields.
    auto next = [&](std::vector<std::string>* fields) {
        while (std::getline(in, line)) {
            ++lineNo;
            size_t k = line.find_first_not_of(" \t\r");
            if (k == std::string::npos || line[k] == '#') continue;
            *fields = Fields(line);
            return true;
        }
        return false;
    };

    std::vector<std::string> f;
    if (!next(&f)) return Fail(m_name + ": no header line (expected \"nmin nmax ntimes order step\")");
    int nmin, nmax, ntimes, order, step;
    if (f.size() < 5 || !ReadInteger(f[0], &nmin) || !ReadInteger(f[1], &nmax) || !ReadInteger(f[2], &ntimes) ||
        !ReadInteger(f[3], &order) || !ReadInteger(f[4], &step))
        return Fail(LineLabel(m_name, lineNo) +
                    "expected the header \"nmin nmax ntimes order step [start end]\" of integers, found \"" + line +
                    "\"");
    if (nmin != 1 || nmax < 1 || nmax > 60)
        return Fail(LineLabel(m_name, lineNo) + "expected degrees from 1 to at most 60, found " + f[0] + " to " + f[1]);
    if (ntimes < 1 || ntimes > 1000)
        return Fail(LineLabel(m_name, lineNo) + "expected 1 to 1000 epochs, found " + f[2]);
    if (ntimes > 1 && order != 2)
        return Fail(LineLabel(m_name, lineNo) + "expected spline order 2 (linear interpolation), found " + f[3]);

    if (!next(&f)) return Fail(m_name + ": missing the line of epochs after the header");
    if (static_cast<int>(f.size()) != ntimes)
        return Fail(LineLabel(m_name, lineNo) + "expected " + std::to_string(ntimes) + " epochs, found " +
                    std::to_string(f.size()) + " fields");
    std::vector<double> epochs(ntimes);
    for (int i = 0; i < ntimes; ++i) {
        if (!ReadNumber(f[i], &epochs[i]))
            return Fail(LineLabel(m_name, lineNo) + "expected an epoch (decimal year), found \"" + f[i] + "\"");
        if (i > 0 && !(epochs[i] > epochs[i - 1]))
            return Fail(LineLabel(m_name, lineNo) + "expected increasing epochs, found " + f[i] + " after " + f[i - 1]);
    }

    const int count = nmax * (nmax + 3) / 2;
    std::vector<double> g(static_cast<size_t>(ntimes) * count, 0.0);
    std::vector<double> h(g.size(), 0.0);
    std::vector<char> seenG(count, 0), seenH(count, 0);
    const int rows = nmax * (nmax + 2);  // 2n + 1 rows for each degree n
    for (int row = 0; row < rows; ++row) {
        if (!next(&f))
            return Fail(m_name + ": ends after " + std::to_string(row) + " coefficient rows, expected " +
                        std::to_string(rows));
        int n, m;
        if (f.size() < 2 || !ReadInteger(f[0], &n) || !ReadInteger(f[1], &m))
            return Fail(LineLabel(m_name, lineNo) + "expected a row \"n m value...\", found \"" + line + "\"");
        if (n < nmin || n > nmax || m < -n || m > n)
            return Fail(LineLabel(m_name, lineNo) + "expected degree 1.." + std::to_string(nmax) +
                        " and order -n..n, found n = " + f[0] + ", m = " + f[1]);
        if (static_cast<int>(f.size()) != 2 + ntimes)
            return Fail(LineLabel(m_name, lineNo) + "expected " + std::to_string(ntimes) +
                        " values after n and m, found " + std::to_string(f.size() - 2));
        int k = Index(n, m < 0 ? -m : m);
        std::vector<char>& seen = m < 0 ? seenH : seenG;
        if (seen[k])
            return Fail(LineLabel(m_name, lineNo) + "coefficient n = " + f[0] + ", m = " + f[1] + " appears twice");
        seen[k] = 1;
        std::vector<double>& dst = m < 0 ? h : g;
        for (int i = 0; i < ntimes; ++i)
            if (!ReadNumber(f[2 + i], &dst[static_cast<size_t>(i) * count + k]))
                return Fail(LineLabel(m_name, lineNo) + "expected a number in value column " + std::to_string(i + 1) +
                            ", found \"" + f[2 + i] + "\"");
    }
    if (next(&f))
        return Fail(LineLabel(m_name, lineNo) + "expected the end of the file after " + std::to_string(rows) +
                    " coefficient rows, found \"" + line + "\"");

    m_maxDegree = nmax;
    m_epochs = std::move(epochs);
    m_g = std::move(g);
    m_h = std::move(h);
    return true;
}

bool CIGRFModel::CoefficientsAt(double t, double* g, double* h) const
{
    if (!IsLoaded() || !(t >= m_epochs.front() && t <= m_epochs.back())) return false;
    const int count = m_maxDegree * (m_maxDegree + 3) / 2;
    size_t i = 0;
    while (i + 2 < m_epochs.size() && t >= m_epochs[i + 1]) ++i;
    if (m_epochs.size() == 1) {
        for (int k = 0; k < count; ++k) g[k] = m_g[k], h[k] = m_h[k];
        return true;
    }
    // The last interval is closed at both ends, so t = last epoch takes the
    // last column exactly.
    const double w = (t - m_epochs[i]) / (m_epochs[i + 1] - m_epochs[i]);
    const double* g0 = &m_g[i * count];
    const double* g1 = g0 + count;
    const double* h0 = &m_h[i * count];
    const double* h1 = h0 + count;
    for (int k = 0; k < count; ++k) {
        g[k] = w == 1.0 ? g1[k] : g0[k] + w * (g1[k] - g0[k]);
        h[k] = w == 1.0 ? h1[k] : h0[k] + w * (h1[k] - h0[k]);
    }
    return true;
}

double CIGRFModel::GetG(int n, int m, double t) const
{
    if (n < 1 || n > m_maxDegree || m < 0 || m > n) return NAN;
    std::vector<double> g(m_maxDegree * (m_maxDegree + 3) / 2), h(g.size());
    return CoefficientsAt(t, g.data(), h.data()) ? g[Index(n, m)] : NAN;
}

double CIGRFModel::GetH(int n, int m, double t) const
{
    if (n < 1 || n > m_maxDegree || m < 0 || m > n) return NAN;
    std::vector<double> g(m_maxDegree * (m_maxDegree + 3) / 2), h(g.size());
    return CoefficientsAt(t, g.data(), h.data()) ? h[Index(n, m)] : NAN;
}

bool CIGRFModel::Synthesize(double t, double latitude, double longitude, double altitude, double xyz[3]) const
{
    // Negated comparisons so that NaN fails them too.
    if (!(latitude >= velmora::kMinLatitude && latitude <= velmora::kMaxLatitude) || !std::isfinite(longitude) ||
        !(altitude >= velmora::kMinAltitude) || !std::isfinite(altitude))
        return false;
    constexpr int kMaxDegree = 60;
    constexpr int kMaxCount = kMaxDegree * (kMaxDegree + 3) / 2;
    const int N = m_maxDegree;
    double g[kMaxCount], h[kMaxCount];
    if (N > kMaxDegree || !CoefficientsAt(t, g, h)) return false;

    double r, sinLatC, cosLatC;
    velmora::GeodeticToGeocentric(latitude, altitude / 1000.0, &r, &sinLatC, &cosLatC);
    // Colatitude theta: cos theta = sin(geocentric latitude).
    const double ct = sinLatC, st = cosLatC;

    // cos m phi, sin m phi by the angle-addition recurrence from the exact
    // sine and cosine of phi.
    double cm[kMaxDegree + 1], sm[kMaxDegree + 1];
    velmora::SinCosDegrees(longitude, &sm[1], &cm[1]);
    cm[0] = 1.0, sm[0] = 0.0;
    for (int m = 2; m <= N; ++m) {
        cm[m] = cm[m - 1] * cm[1] - sm[m - 1] * sm[1];
        sm[m] = sm[m - 1] * cm[1] + cm[m - 1] * sm[1];
    }

    // Column m of P, dP/dtheta and (for m >= 1) Q = P / sin theta, built
    // upwards in n from the sectoral term; each column needs only its own two
    // previous entries. The sectoral terms follow
    //   P_m^m = sqrt((2m-1)/(2m)) sin theta P_{m-1}^{m-1}   (m >= 2),
    // P_1^1 = sin theta, and the columns
    //   P_n^m = ((2n-1) cos theta P_{n-1}^m - sqrt((n-1)^2 - m^2) P_{n-2}^m)
    //           / sqrt(n^2 - m^2).
    double pmm = 1.0, dpmm = 0.0, qmm = 0.0;  // P_m^m, its derivative, Q_m^m
    const double ratio = velmora::kReferenceRadiusKm / r;
    double rn[kMaxDegree + 2];  // (a/r)^(n+2)
    rn[0] = ratio * ratio;
    for (int n = 1; n <= N; ++n) rn[n] = rn[n - 1] * ratio;

    double X = 0.0, Y = 0.0, Z = 0.0;
    for (int m = 0; m <= N; ++m) {
        if (m == 1) {
            qmm = 1.0;
            pmm = st;
            dpmm = ct;
        } else if (m >= 2) {
            const double k = std::sqrt((2.0 * m - 1.0) / (2.0 * m));
            dpmm = k * (ct * pmm + st * dpmm);
            qmm = k * pmm;  // sin theta P_{m-1}^{m-1} / sin theta
            pmm = k * st * pmm;
        }
        double p1 = pmm, dp1 = dpmm, q1 = qmm;  // degree n - 1 (starts at n = m)
        double p2 = 0.0, dp2 = 0.0, q2 = 0.0;   // degree n - 2
        for (int n = m; n <= N; ++n) {
            double p, dp, q;
            if (n == m) {
                p = pmm, dp = dpmm, q = qmm;
            } else {
                const double a1 = 2.0 * n - 1.0;
                const double a2 = std::sqrt((n - 1.0 - m) * (n - 1.0 + m));
                const double d = std::sqrt((n - m) * static_cast<double>(n + m));
                p = (a1 * ct * p1 - a2 * p2) / d;
                dp = (a1 * (ct * dp1 - st * p1) - a2 * dp2) / d;
                q = (a1 * ct * q1 - a2 * q2) / d;
                p2 = p1, dp2 = dp1, q2 = q1;
                p1 = p, dp1 = dp, q1 = q;
            }
            if (n == 0) continue;
            const int k = n * (n + 1) / 2 + m - 1;
            const double gc = g[k] * cm[m] + h[k] * sm[m];
            const double gs = g[k] * sm[m] - h[k] * cm[m];
            X += rn[n] * gc * dp;
            Y += rn[n] * m * gs * q;
            Z -= rn[n] * (n + 1.0) * gc * p;
        }
    }

    // Geodetic vertical lies at angle psi = geodetic - geocentric latitude
    // from the geocentric one, towards the equator's side of the pole.
    double sLat, cLat;
    velmora::SinCosDegrees(latitude, &sLat, &cLat);
    const double sd = sLat * cosLatC - cLat * sinLatC;  // sin psi
    const double cd = cLat * cosLatC + sLat * sinLatC;  // cos psi
    xyz[0] = X * cd + Z * sd;
    xyz[1] = Y;
    xyz[2] = Z * cd - X * sd;
    return true;
}
