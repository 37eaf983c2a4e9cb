/*
 * Holds the settings as tables of rows, and checks, reads and names them by those rows. A lookup
 * by name leads to a row; its kind, rule and bounds decide which values pass, and its range text
 * or choice words complete the InputError for a value that does not. Messages and descriptions
 * mark settings with backquotes, which settingRef() writes and rendered() replaces by what the
 * caller's spelling function returns. Grid lookups try a smaller table first and fall back to the
 * main one. Both tables are built on first use and stay constant, so references and pointers to
 * their rows remain valid.
 */
#include "Settings.h"

#include "Errors.h"
#include "io/Numbers.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

namespace brisandel {

namespace {

using K = SettingKind;
using R = SettingRule;

// Fills the low and high columns of rows whose rule does not read them. For a Whole row fits()
// reads both whatever the rule says, so such a row needs real bounds: with kNone in both places
// only 0 would pass.
constexpr double kNone = 0.0;

}  // namespace

// Rows are positional: name, kind, rule, low, high, range, unit, value, default, description. The
// range text ends an error message, so it must read on from "is not" in a Whole row and from "must
// be" in a Number row; under R::Finite a Number row can leave it empty, as fits() then refuses
// nothing. In a Choice row the value column is more than help text: settingChoices() splits it
// into the accepted words. The default column is prose that no function here reads. Names must be
// unique, because a lookup stops at the first match.
const std::vector<Setting>& settingTable()
{
    // clang-format off
    static const std::vector<Setting> table = {
        // The program's own.
        {"plugin", K::Text, R::Finite, kNone, kNone, "", "", "FILE",
         "brisandel.so beside the program, in ../lib or ../lib/brisandel", "the plug-in module"},
        {"profile", K::Text, R::Finite, kNone, kNone, "", "", "FILE",
         "$XDG_CONFIG_HOME/brisandel/profile.ini, else ~/.config/brisandel/profile.ini", "application profile (INI)"},
        {"threads", K::Whole, R::Between, 1, 256, "a whole number from 1 to 256", "", "N",
         "the machine's cores, at most 8", "threads for the FFTs, 1 to 256"},
        {"report", K::Text, R::Finite, kNone, kNone, "", "", "FILE.json", "none",
         "write what the run did as JSON to FILE, for every command (settings and their sources, lines, reference "
         "field, largest gain, every warning and note)"},

        // The input's columns and the lines' geometry.
        {"column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN",
         "the only numeric column that is no coordinate, distance, elevation, time or line number",
         "value column to filter"},
        {"line_column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "line, when present",
         "column telling the lines apart"},
        {"x_column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "x or easting", "easting coordinate column"},
        {"y_column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "y or northing", "northing coordinate column"},
        {"lon_column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "lon, long or longitude",
         "longitude column (degrees, WGS-84), used without x/y columns"},
        {"lat_column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "lat or latitude",
         "latitude column (degrees, WGS-84)"},
        {"interval", K::Number, R::Positive, kNone, kNone, "greater than 0", "m", "M", "from the coordinates",
         "sample interval, greater than 0, in the coordinates' unit"},
        {"azimuth", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "from the coordinates",
         "line direction, degrees clockwise from north"},
        {"nodata", K::Text, R::Finite, kNone, kNone, "", "", "VALUE[,VALUE...]", "",
         "values that mark gaps besides empty cells, '*' and NaN, for example -99999,1e31; gaps are filled for the "
         "transform and left empty in the output. Values that look like dummies stop the run unless named here; "
         "none: take them as data"},
        {"decimal", K::Choice, R::Finite, kNone, kNone, "", "", ".|,", ".",
         "decimal mark of the numbers: '.' or ',' (with ';', tabs or blanks between fields)"},
        {"force_geometry", K::Flag, R::Finite, kNone, kNone, "", "", "", "",
         "let `interval` and `azimuth` replace the coordinates' spacing and direction even where they differ by more "
         "than 1% or 10 degrees"},
        {"resample", K::Flag, R::Finite, kNone, kNone, "", "", "", "",
         "interpolate irregularly spaced lines to their median station interval (or `interval`) instead of failing"},
        {"project", K::Text, R::Finite, kNone, kNone, "", "", "AZIMUTH|fit", "",
         "distances along a straight line the stations are projected onto, at this azimuth or fitted to them by "
         "least squares, instead of along their path (a wandering traverse); resampled"},
        {"on_bad_line", K::Choice, R::Finite, kNone, kNone, "", "", "fail|skip", "fail",
         "a line that cannot be used (too short, irregular, without values): fail the run, or skip it and leave its "
         "results empty"},
        {"max_gap", K::Whole, R::Between, 0, 100000000, "a whole number from 0 to 100000000", "", "N", "10",
         "the most missing values in a row that are filled for the transform; a longer gap fails the run or splits "
         "the line (`on_long_gap`)"},
        {"on_long_gap", K::Choice, R::Finite, kNone, kNone, "", "", "fail|split", "fail",
         "a gap longer than `max_gap`: fail the run, or split the line there and transform its parts separately, "
         "leaving the gap empty"},
        {"unit", K::Text, R::Finite, kNone, kNone, "", "", "UNIT", "from its name's suffix",
         "unit of the value column, for the output column's name"},

        // The output.
        {"name", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "", "name of the output column"},
        {"plot", K::Text, R::Finite, kNone, kNone, "", "", "FILE", "none",
         "plot the first line's input and output (.svg or .png)"},
        {"overlay", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "",
         "with `plot`: draw this column (the measured magnetic, say) over the result of the plotted line"},
        {"plot_line", K::Text, R::Finite, kNone, kNone, "", "", "NAME", "the first line with values",
         "the line to plot, by name"},
        {"precision", K::Text, R::Finite, kNone, kNone, "", "", "N|full", "8",
         "significant digits of the computed values, 1 to 17, or full for the shortest text that reads back to the "
         "same number; input columns are copied as they are"},

        // Before the FFT.
        {"pad", K::Choice, R::Finite, kNone, kNone, "", "", "odd|mirror|zero|none", "odd",
         "extension before the FFT: odd (point-symmetric about the end sample, tapered), mirror (even, tapered), "
         "zero or none"},
        {"taper", K::Number, R::Between, 0, 1, "a fraction of the line between 0 and 1", "", "FRACTION", "0.5",
         "length of each extension as a fraction of the line, 0 to 1"},

        // The low-pass in the same pass.
        {"lowpass", K::Text, R::Finite, kNone, kNone, "", "m", "WAVELENGTH|auto|auto-survey", "off",
         "Butterworth low-pass in the same pass: a cut-off wavelength (the lines' distance unit), auto (each line's "
         "own, where its signal falls into the noise) or auto-survey (one for all lines)"},
        {"lowpass_order", K::Number, R::Positive, kNone, kNone, "greater than 0", "", "N", "4",
         "order of the `lowpass` Butterworth filter, greater than 0"},
        {"survey_cutoff", K::Number, R::Positive, kNone, kNone, "a positive wavelength", "m", "M", "",
         "with `lowpass=auto-survey`: the survey's cut-off wavelength, found beforehand over the whole survey"},

        // The geomagnetic field and the magnetization.
        {"field_declination", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "",
         "geomagnetic field declination (degrees)"},
        {"field_inclination", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "",
         "geomagnetic field inclination (degrees, down positive)"},
        {"field_intensity", K::Number, R::Finite, kNone, kNone, "", "nT", "NT", "",
         "geomagnetic field intensity (nT)"},
        {"igrf", K::Text, R::Finite, kNone, kNone, "", "", "LON,LAT,ALT", "",
         "take the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) on `date`"},
        {"json", K::Flag, R::Finite, kNone, kNone, "", "", "", "",
         "print the field as JSON: {\"declination_deg\": …, \"inclination_deg\": …, \"intensity_nt\": …}"},
        {"date", K::Text, R::Finite, kNone, kNone, "", "", "YYYY-MM-DD", "VELMORA_DATE, else today (UTC)",
         "date of the reference-field model"},
        {"mag_type", K::Choice, R::Finite, kNone, kNone, "", "", "induced|arbitrary", "induced",
         "magnetization: induced (along the field) or arbitrary (along `mag_declination`, `mag_inclination`)"},
        {"mag_declination", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "",
         "magnetization declination (degrees)"},
        {"mag_inclination", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "",
         "magnetization inclination (degrees)"},
        {"density", K::Number, R::Finite, kNone, kNone, "", "kg/m^3", "KG/M3", "", "density contrast (kg/m^3)"},
        {"susceptibility", K::Number, R::Finite, kNone, kNone, "", "CGS", "CGS", "",
         "susceptibility contrast (CGS)"},

        // The transforms' inputs.
        {"type", K::Text, R::Finite, kNone, kNone, "", "", "NAME[:KEY=VALUE,...]", "",
         "transform: a name of the transforms' list or its code number; several run as one product of factors in "
         "the order given, each NAME[:height=H,order=N,cutoff=W,top=T,bottom=B] with its own values (the other "
         "settings hold for every step that gives none)"},
        {"height", K::Number, R::Finite, kNone, kNone, "", "m", "M", "",
         "continuation height (m, positive up; negative continues down)"},
        {"order", K::Number, R::Finite, kNone, kNone, "", "", "N", "1 for a derivative, 4 for a Butterworth filter",
         "derivative order, or Butterworth order"},
        {"cutoff", K::Number, R::Positive, kNone, kNone, "a positive wavelength", "m", "M", "",
         "Butterworth cut-off wavelength (the line's distance unit)"},
        {"top", K::Number, R::Finite, kNone, kNone, "", "m", "M", "", "layer top depth (m, positive down)"},
        {"bottom", K::Number, R::Finite, kNone, kNone, "", "m", "M", "", "layer bottom depth (m, positive down)"},
        {"aux_declination", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "the field's",
         "auxiliary (equatorial) field declination (degrees)"},
        {"aux_inclination", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "0",
         "auxiliary field inclination (degrees)"},
        {"max_gain", K::Number, R::Positive, kNone, kNone, "positive", "", "GAIN", "off",
         "cap the factor's magnitude at this gain, keeping its phase"},

        // Poisson's relation in windows.
        {"gravity", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "", "gravity column (mGal)"},
        {"magnetic", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "", "total-field anomaly column (nT)"},
        {"window", K::Number, R::Positive, kNone, kNone, "greater than 0", "m", "M", "",
         "window length in the coordinates' unit"},
        {"step", K::Number, R::Positive, kNone, kNone, "greater than 0", "m", "M", "one sample interval",
         "distance between window centres"},
        {"solve_direction", K::Flag, R::Finite, kNone, kNone, "", "", "", "",
         "find the magnetization's direction in the plane of the line in each window instead of taking it along "
         "the field (or from `mag_type=arbitrary`)"},
        {"min_correlation", K::Number, R::Between, 0, 1, "a correlation between 0 and 1", "", "R", "0.7",
         "a window fits where |correlation| reaches this; others are greyed in the plot"},
        {"trend", K::Flag, R::Finite, kNone, kNone, "", "", "", "",
         "fit a trend linear in distance besides the intercept: the regional the level cannot take up"},
        {"min_amplitude", K::Number, R::Positive, kNone, kNone, "greater than 0", "nT", "NT",
         "5 times the larger of the window's rms misfit and the magnetic line's noise level",
         "a window fits only where the pseudo-magnetic anomaly times its ratio spans this much (nT)"},
        {"direction_frame", K::Number, R::Finite, kNone, kNone, "", "deg", "AZIMUTH",
         "the survey's principal direction, in [0, 180)",
         "with `solve_direction`, also give each direction as the apparent inclination seen toward this azimuth, "
         "the same whichever way a line was flown"},
        {"date_column", K::Text, R::Finite, kNone, kNone, "", "", "COLUMN", "date",
         "with `igrf=auto`: the column of the survey's dates"},

        // Grids and spectra.
        {"zeros", K::Number, R::NonNegative, kNone, kNone, "a finite number from 0", "", "FRACTION", "0",
         "zeros after a grid's extension, as a fraction of its size in each axis: a longer period, for more accuracy "
         "at the cost of memory"},
        {"direction", K::Number, R::Finite, kNone, kNone, "", "deg", "DEG", "90, east",
         "a grid's azimuth of the along-line derivative and the horizontal component (degrees from north)"},
        {"scratch", K::Text, R::Finite, kNone, kNone, "", "", "FOLDER", "",
         "keep the transform's buffer (about 1 + 2 taper times the grid in doubles) in a file in FOLDER instead of "
         "memory, for a grid larger than memory"},
        {"band", K::Whole, R::Between, 1, 1e9, "a whole number of wavenumbers", "", "N", "1; 8 for two columns",
         "neighbouring wavenumbers averaged per estimate"},
    };
    // clang-format on
    return table;
}

// Rows for settings that mean something else, or take other values, on a grid: gravity is a file
// here and a column in the main table, and lowpass offers no auto-survey. A row replaces the main
// one as a whole, with no merging of columns, so it has to repeat the kind, rule and bounds. Each
// name here must also stand in settingTable(): error messages go through settingRef(), which looks
// only there and would throw std::logic_error in place of the InputError meant for the user.
const std::vector<Setting>& gridSettingTable()
{
    // clang-format off
    static const std::vector<Setting> table = {
        {"taper", K::Number, R::Between, 0, 1, "a fraction of the grid's size between 0 and 1", "", "FRACTION",
         "0.4, and at least 64 cells", "width of each edge extension as a fraction of the grid's size"},
        {"lowpass", K::Text, R::Finite, kNone, kNone, "", "m", "WAVELENGTH|auto", "off",
         "Butterworth low-pass at a cut-off wavelength (m), or auto: the cut-off from the grid's radially averaged "
         "power spectrum"},
        {"cutoff", K::Number, R::Positive, kNone, kNone, "a positive wavelength", "m", "M", "",
         "Butterworth cut-off wavelength (m)"},
        {"window", K::Number, R::Positive, kNone, kNone, "greater than 0", "m", "M", "",
         "the window's side (m)"},
        {"gravity", K::Text, R::Finite, kNone, kNone, "", "", "FILE", "", "gravity grid (mGal)"},
        {"magnetic", K::Text, R::Finite, kNone, kNone, "", "", "FILE", "",
         "total-field anomaly grid (nT) on the same cells"},
        {"solve_direction", K::Flag, R::Finite, kNone, kNone, "", "", "", "",
         "fit the magnetization's 3-D direction per window in closed form"},
        {"min_amplitude", K::Number, R::Positive, kNone, kNone, "greater than 0", "nT", "NT",
         "5 times the larger of the window's rms misfit and the magnetic grid's noise level",
         "a window fits only where the fitted pseudo-magnetic part spans this much (nT)"},
        {"plot", K::Text, R::Finite, kNone, kNone, "", "", "FILE", "",
         "map of the result with a colour bar (.svg or .png)"},
    };
    // clang-format on
    return table;
}

// The row that holds for a grid: taper comes from the grid table, while min_correlation, which has
// no row there, comes from the main one. A name in neither table ends in setting()'s
// std::logic_error.
const Setting& gridSetting(std::string_view name)
{
    for (const Setting& s : gridSettingTable())
        if (name == s.name) return s;
    return setting(name);
}

// Returns null for an unknown name, which lets rendered() try text that may not be a setting at
// all. The match is exact, including case, and covers the main table only.
const Setting* findSetting(std::string_view name)
{
    for (const Setting& s : settingTable())
        if (name == s.name) return &s;
    return nullptr;
}

// For names written in the code, where an unknown one is a programming mistake: hence
// std::logic_error, not the InputError that reports a user's bad value.
const Setting& setting(std::string_view name)
{
    if (const Setting* s = findSetting(name)) return *s;
    throw std::logic_error("no setting '" + std::string(name) + "'");
}

// Appended piece by piece: g++ 12 misreads "literal" + std::string&& as a
// possibly overlapping copy (-Wrestrict).
std::string settingRef(std::string_view name)
{
    // The name is looked up first, so a misspelt one throws here instead of reaching rendered(),
    // which would pass it through as ordinary quoted text.
    std::string mark = "`";
    mark += setting(name).name;
    mark += '`';
    return mark;
}

// Marks a setting together with a value, as in pad=odd between backquotes. Only the name is
// checked. The value is copied unchanged and must hold no backquote, since rendered() would take
// that as the end of the mark.
std::string settingRef(std::string_view name, std::string_view value)
{
    std::string mark = "`";
    mark += setting(name).name;
    mark += '=';
    mark += value;
    mark += '`';
    return mark;
}

// Gives the accepted words in the table's order, which is also the order an error message lists
// them in. Any kind other than Choice gives an empty list, even where its value column contains a
// bar, as AZIMUTH|fit does for project.
std::vector<std::string> settingChoices(const Setting& s)
{
    std::vector<std::string> words;
    if (s.kind != SettingKind::Choice) return words;
    std::string_view all = s.value;
    while (true) {
        const std::size_t bar = all.find('|');
        // The word is taken before the test for the end, so the last one, with no bar behind it,
        // is kept: substr(0, npos) is the whole rest. For decimal, ".|," gives "." and then ",".
        words.emplace_back(all.substr(0, bar));
        if (bar == std::string_view::npos) break;
        all.remove_prefix(bar + 1);
    }
    return words;
}

namespace {

// "a, b or c"
std::string wordList(const std::vector<std::string>& words)
{
    std::string list;
    // The first word is tested for before the last, so a list of one gets no " or " in front. Four
    // words come out as "odd, mirror, zero or none", two as "induced or arbitrary".
    for (std::size_t i = 0; i < words.size(); ++i)
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return list;
}

// Tests the row's kind and rule only. Infinity passes Finite, Positive and NonNegative, so callers
// must refuse non-finite values themselves for Number rows.
bool fits(const Setting& s, double v)
{
    // Both bounds are included and the rule is not consulted. For threads, 1 and 256 pass while
    // 2.5 and 257 fail; NaN fails as well, because its comparisons are false.
    if (s.kind == SettingKind::Whole) return v >= s.low && v <= s.high && std::floor(v) == v;
    switch (s.rule) {
    case SettingRule::Finite: return true;
    case SettingRule::Positive: return v > 0.0;
    case SettingRule::NonNegative: return v >= 0.0;
    case SettingRule::Between: return v >= s.low && v <= s.high;
    }
    // Reached only if the rule holds none of the four enumerators; the value is then refused.
    return false;
}

// Builds the message from the row's range text. A Whole row gives "threads: '300' is not a whole
// number from 1 to 256", a Number row "taper must be a fraction of the line between 0 and 1, not
// 1.5", with the name in backquotes.
[[noreturn]] void outOfRange(const Setting& s, const std::string& shown)
{
    const std::string ref = settingRef(s.name);
    if (s.kind == SettingKind::Whole) throw InputError(ref + ": '" + shown + "' is not " + s.range);
    throw InputError(ref + " must be " + s.range + ", not " + shown);
}

}  // namespace

// Uses the main table's row. For a grid, pass gridSetting(name) to the overload below; otherwise a
// bad taper is reported as a fraction of the line instead of the grid's size.
double checkSetting(std::string_view name, double value) { return checkSetting(setting(name), value); }

double checkSetting(const Setting& s, double value)
{
    // Has to come before fits(), which would accept infinity for a Positive row and even NaN for a
    // Finite one.
    if (!std::isfinite(value))
        throw InputError(settingRef(s.name) + ": '" + formatNumber(value) + "' is not a finite number");
    if (!fits(s, value)) outOfRange(s, formatNumber(value));
    return value;
}

// Like checkSetting() by name, this reads the main table's row; grid settings go through the
// overload that takes a row.
double readSetting(std::string_view name, std::string_view text) { return readSetting(setting(name), text); }

double readSetting(const Setting& s, std::string_view text)
{
    const std::string shown(text);
    const auto v = parseNumber(text);
    // A Whole row needs no separate tests for text that is no number or not finite: its finite
    // bounds refuse infinity and NaN, and "abc", "2.5" and "300" all get the one message that
    // states the range. The message quotes the text as typed, not a number formatted again.
    if (s.kind == SettingKind::Whole) {
        if (!v || !fits(s, *v)) outOfRange(s, shown);
        return *v;
    }
    if (!v) throw InputError(settingRef(s.name) + ": '" + shown + "' is not a number");
    if (!std::isfinite(*v)) throw InputError(settingRef(s.name) + ": '" + shown + "' is not a finite number");
    if (!fits(s, *v)) outOfRange(s, shown);
    return *v;
}

// Returns the table's own spelling, so callers can compare it with lower-case words directly:
// "Odd" for pad comes back as "odd". The setting must be of kind Choice; for another kind the word
// list is empty and every text is refused.
std::string checkChoice(std::string_view name, std::string_view text)
{
    const Setting& s = setting(name);
    std::string lower;
    // Only the typed text is lowered, so a choice written with capitals in the table could never
    // match. The cast to unsigned char matters because std::tolower is undefined for negative
    // values, which a plain char can hold for bytes above 127.
    for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const std::vector<std::string> words = settingChoices(s);
    for (const std::string& w : words)
        if (w == lower) return w;
    throw InputError(settingRef(s.name) + ": '" + std::string(text) + "' is not " + wordList(words));
}

// Copies the text and replaces each backquoted mark that names a setting by the spelling
// function's answer, so one message can suit several ways of writing settings. Backquotes pair up
// from left to right and do not nest. The spelling gets the main table's row, also when the text
// is about a grid.
std::string rendered(std::string_view text, const Spelling& spelling)
{
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('`', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
        // Covers both no further backquote and an opening one without a partner. The loop stops
        // with the position still at the start of the uncopied text, so the copy after the loop
        // keeps a lone backquote as it stands.
        if (close == std::string_view::npos) break;
        const std::string_view mark = text.substr(open + 1, close - open - 1);
        // Splits at the first equals sign only, so a value may contain more of them:
        // type=NAME:height=100 gives the name type and the value NAME:height=100.
        const std::size_t eq = mark.find('=');
        out.append(text.substr(at, open - at));
        if (const Setting* s = findSetting(mark.substr(0, eq))) {
            // A mark without an equals sign passes a null pointer, while one that ends in the sign
            // passes an empty string, so the two can be told apart. The string lives only for this
            // turn of the loop; a spelling function must not keep its address.
            const std::string value(eq == std::string_view::npos ? std::string_view() : mark.substr(eq + 1));
            out += spelling(*s, eq == std::string_view::npos ? nullptr : &value);
        } else {
            // Not ours (a command line quoted in a message): left as it is.
            out.append(text.substr(open, close - open + 1));
        }
        // Moves past the closing backquote in both cases; otherwise it would be taken for the
        // opening of the next mark and shift every later pair.
        at = close + 1;
    }
    // Adds what follows the last complete mark, or the whole text if it has none. Nothing is added
    // when a mark ends the text, where the position equals the size.
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

}  // namespace brisandel
