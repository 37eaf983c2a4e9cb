/*
 * Turns dates and locations typed by a user or found in a survey cell into checked values, sets
 * the date the IGRF model computes for, and asks the model for its field. Nothing is passed
 * between calls except that date: it lives in CIGRFVector for the whole process, with a copy in
 * g_fixedDate so that messages can name it. A date therefore has to be parsed and handed to
 * fixModelDate before the require functions or referenceField are called, as they compute on
 * whatever date the model then has. The parsers and checks report failure by throwing InputError,
 * except parseDateCell, which returns nullopt.
 */
#include "ReferenceField.h"

#include "core/Errors.h"
#include "io/Numbers.h"

#include <IGRFVector.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace brisandel {

// Checks in two stages: first the shape, then the calendar, where a NaN from DecimalYearOf marks a
// day that does not exist. 2024-6-01 fails the first for its length, 2023-02-30 the second, each
// with its own message.
ModelDate parseDate(const std::string& text, const char* option)
{
    ModelDate d;
    auto bad = [&] {
        return InputError(std::string(option) + ": '" + text + "' is not a date of the form YYYY-MM-DD");
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw bad();
    auto part = [&](std::size_t at, std::size_t len, int& out) {
        auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
        // from_chars stops quietly at the first character it cannot use, so the end pointer is
        // compared too; otherwise "1x" would pass as 1.
        if (ec != std::errc() || p != text.data() + at + len) throw bad();
    };
    part(0, 4, d.year);
    part(5, 2, d.month);
    part(8, 2, d.day);
    if (std::isnan(CIGRFVector::DecimalYearOf(d.year, d.month, d.day)))
        throw InputError(std::string(option) + ": there is no date " + text);
    return d;
}

std::optional<ModelDate> parseDateCell(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Cuts a decimal tail only when exactly eight digits stand before it: 20240601.0 becomes
    // 20240601, while the nine digits 202406010 stay whole and are refused below.
    if (text.size() > 8 && text.substr(8).find_first_not_of(".0") == std::string_view::npos &&
        text.find_first_not_of("0123456789") == 8)
        text = text.substr(0, 8);
    ModelDate d;
    auto part = [&](std::size_t at, std::size_t len, int& out) {
        if (at + len > text.size()) return false;
        auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
        return ec == std::errc() && p == text.data() + at + len;
    };
    bool ok = false;
    // The second separator must be the same as the first, so 2024-06/01 is refused.
    if (text.size() == 10 && (text[4] == '-' || text[4] == '/') && text[7] == text[4])
        ok = part(0, 4, d.year) && part(5, 2, d.month) && part(8, 2, d.day);
    else if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos)
        ok = part(0, 4, d.year) && part(4, 2, d.month) && part(6, 2, d.day);
    if (!ok || std::isnan(CIGRFVector::DecimalYearOf(d.year, d.month, d.day))) return std::nullopt;
    return d;
}

// Only the form and finiteness are checked here; whether the model has a field at the place is
// left to requireFieldAt.
std::array<double, 3> parseLocation(const std::string& text, const char* option)
{
    std::array<double, 3> loc{};
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        std::size_t end = k < 2 ? text.find(',', start) : text.size();
        // The first two numbers each need a comma after them and the third must have none, so both
        // "10,20" and "10,20,30,40" are refused.
        if (end == std::string::npos || (k == 2 && text.find(',', start) != std::string::npos))
            throw InputError(std::string(option) + ": '" + text + "' is not LON,LAT,ALT");
        auto v = parseNumber(std::string_view(text).substr(start, end - start));
        if (!v || !std::isfinite(*v))
            throw InputError(std::string(option) + ": '" + text + "' is not three finite numbers LON,LAT,ALT");
        loc[static_cast<std::size_t>(k)] = *v;
        start = end + 1;
    }
    return loc;
}

namespace {

// The calendar date last fixed through fixModelDate, to name it.
std::optional<ModelDate> g_fixedDate;

std::string isoDate(const ModelDate& d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

ModelDate todayUtc()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm counts years from 1900 and months from 0.
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}

}  // namespace

std::string dateText(const ModelDate& date) { return isoDate(date); }

// Without a date the call changes nothing: a date fixed earlier stays in force.
void fixModelDate(const std::optional<ModelDate>& date)
{
    if (!date) return;
    CIGRFVector::SetModelDate(date->year, date->month, date->day);
    g_fixedDate = date;
}

// Works back from the model's decimal year to a calendar date by trying the candidates in turn:
// the fixed date, the environment's, today. Each is named only if its decimal year equals the
// model's exactly, so a candidate the model is not using is passed over. A malformed VELMORA_DATE
// is swallowed here, because the text is usually wanted for another error's message.
std::string modelDateInWords()
{
    const double t = CIGRFVector::GetModelDecimalYear();
    auto is = [&](const ModelDate& d) { return CIGRFVector::DecimalYearOf(d.year, d.month, d.day) == t; };
    if (g_fixedDate && is(*g_fixedDate)) return isoDate(*g_fixedDate);
    const char* env = std::getenv("VELMORA_DATE");
    if (env && *env) {
        try {
            const ModelDate d = parseDate(env, "VELMORA_DATE");
            if (is(d)) return isoDate(d) + ", the date VELMORA_DATE gives";
        } catch (const InputError&) {
        }
    }
    const ModelDate today = todayUtc();
    if (is(today)) return "today, " + isoDate(today);
    return "decimal year " + formatNumber(t);
}

namespace {

// Whole numbers as plain decimals: the shortest form would write -1e+05.
std::string plain(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// The first (or, with last, the final) calendar date whose 00:00 UT lies
// within the model's epochs: the dates the model accepts, for messages.
std::string dateWithin(double epoch, bool last)
{
    int year = static_cast<int>(std::floor(epoch));
    // Stands if no date in the scan qualifies.
    int found[3] = {year, 1, 1};
    bool any = false;
    // A year on either side of the epoch is scanned in calendar order, and days such as 31 April
    // drop out as NaN. For the first date the earliest hit is kept; for the last, each later hit
    // overwrites the one before. With a last epoch of 2030.0, 2030-01-01 is not past it and stays,
    // while 2030-01-02 is rejected.
    for (int y = year - 1; y <= year + 1; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d) {
                const double t = CIGRFVector::DecimalYearOf(y, m, d);
                if (std::isnan(t) || (last ? t > epoch : t < epoch)) continue;
                if (!last && any) continue;
                found[0] = y, found[1] = m, found[2] = d;
                any = true;
            }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", found[0], found[1], found[2]);
    return text;
}

std::string modelYears()
{
    const CIGRFModel* model = CIGRFModel::Bundled();
    return "dates " + dateWithin(model->GetFirstEpoch(), false) + " to " + dateWithin(model->GetLastEpoch(), true);
}

}  // namespace

std::string referenceModelLimits()
{
    return "latitude " + plain(velmora::kMinLatitude) + " to " + plain(velmora::kMaxLatitude) + ", altitude above " +
           plain(velmora::kMinAltitude) + " m, " + modelYears();
}

// Unlike modelDateInWords, this does not ask the model; the environment's text is returned as it
// stands, and an empty variable counts as unset.
std::string modelDateText(const std::optional<ModelDate>& given)
{
    if (given) return isoDate(*given);
    const char* env = std::getenv("VELMORA_DATE");
    if (env && *env) return env;
    return isoDate(todayUtc());
}

std::string referenceModelName() { return CIGRFModel::Bundled()->GetName(); }

// The date argument only words the message: the probe computes on the model's current date, so
// fixModelDate must have been called with the same date first. The probe's place, 0, 0, 0, lies
// within the latitude and altitude limits, which leaves the date as the cause of a failure.
void requireFieldOnDate(const ModelDate& date, const char* option)
{
    CIGRFVector probe;
    probe.SetLongitude(0.0);
    probe.SetLatitude(0.0);
    probe.SetAltitude(0.0);
    if (!probe.Compute(nullptr)) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
        throw InputError(std::string(option) + ": the reference field is not defined on " + text + " (" + modelYears() +
                         ")");
    }
}

void requireFieldAt(const std::array<double, 3>& location, const char* option)
{
    // A malformed VELMORA_DATE is named as such.
    if (std::isnan(CIGRFVector::GetModelDecimalYear())) referenceField(location[0], location[1], location[2]);
    const std::string where = std::string(option) + " " + formatNumber(location[0]) + "," + formatNumber(location[1]) +
                              "," + formatNumber(location[2]) + ": ";
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well; the altitude test does the same.
    if (!(location[1] >= velmora::kMinLatitude && location[1] <= velmora::kMaxLatitude))
        throw InputError(where + "latitude " + formatNumber(location[1]) + " is outside " +
                         plain(velmora::kMinLatitude) + " to " + plain(velmora::kMaxLatitude));
    if (!(location[2] >= velmora::kMinAltitude))
        throw InputError(where + "altitude " + formatNumber(location[2]) + " m is below " +
                         plain(velmora::kMinAltitude) + " m");
    CIGRFVector v;
    v.SetLongitude(location[0]);
    v.SetLatitude(location[1]);
    v.SetAltitude(location[2]);
    // Latitude and altitude have passed by now, so the message names the date.
    if (!v.Compute(nullptr))
        throw InputError(where + "the reference field is not defined on " + modelDateInWords() + " (" + modelYears() +
                         ")");
}

FieldValue referenceField(double longitude, double latitude, double altitude)
{
    if (std::isnan(CIGRFVector::GetModelDecimalYear())) {
        // Only the environment's date can be malformed here: --date is
        // checked as it is read.
        const char* env = std::getenv("VELMORA_DATE");
        // A general wording, replaced by parseDate's own message when that throws, which tells a
        // wrong form from a day the calendar lacks.
        std::string problem =
            std::string("VELMORA_DATE: '") + (env ? env : "") + "' is not a date of the form YYYY-MM-DD";
        try {
            parseDate(env ? env : "", "VELMORA_DATE");
        } catch (const InputError& e) {
            problem = e.what();
        }
        throw InputError(problem +
                         " (the environment's date for the reference field; mend or unset it, or give `date`)");
    }
    CIGRFVector v;
    v.SetLongitude(longitude);
    v.SetLatitude(latitude);
    v.SetAltitude(altitude);
    // FieldValue promises the intensity in nT, so the unit is set before computing; the probes
    // above use only Compute's success and need none.
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    if (!v.Compute(nullptr))
        throw InputError("the reference field is not defined at longitude " + formatNumber(longitude) + ", latitude " +
                         formatNumber(latitude) + ", altitude " + formatNumber(altitude) + " m on " +
                         modelDateInWords() + " (" + referenceModelLimits() + ")");
    return {v.GetDeclination(), v.GetInclination(), v.GetIntensity()};
}

}  // namespace brisandel
