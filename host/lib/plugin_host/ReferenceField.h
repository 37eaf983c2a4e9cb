// The reference field (IGRF through Velmora) as the host uses it: the model
// date, a location given on the command line, and the field there.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brisandel {

struct ModelDate {
    int year = 0, month = 0, day = 0;
};

// YYYY-MM-DD; throws InputError naming the option.
ModelDate parseDate(const std::string& text, const char* option);
// A date in a survey file's cell: YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD (as
// ASEG-GDF2 DATE columns hold it, also with a trailing ".0"); nullopt for
// anything else or a day the calendar does not have.
std::optional<ModelDate> parseDateCell(std::string_view text);

// YYYY-MM-DD.
std::string dateText(const ModelDate& date);

// LON,LAT,ALT; throws InputError naming the option.
std::array<double, 3> parseLocation(const std::string& text, const char* option);

// Fixes the date for every field the process computes (the panel's too).
void fixModelDate(const std::optional<ModelDate>& date);
// Throws InputError naming the option when the model has no field on the
// fixed date: the panel would keep its previous field without a word.
void requireFieldOnDate(const ModelDate& date, const char* option);

// The date the model uses, as YYYY-MM-DD: the one given, else VELMORA_DATE,
// else today (UTC).
std::string modelDateText(const std::optional<ModelDate>& given);

// The date the model uses now, for a message: "2024-06-01", "2024-06-01,
// the date VELMORA_DATE gives", "today, 2026-01-05", else "decimal year
// 2024.5".
std::string modelDateInWords();

// The bundled model's name ("IGRF-14").
std::string referenceModelName();

// Throws InputError naming the option and what is wrong with the location
// (longitude, latitude, altitude) when the model has no field there on the
// fixed date.
void requireFieldAt(const std::array<double, 3>& location, const char* option);

// "latitude -90 to 90, altitude above -100000 m, dates 1900-01-01 to
// 2030-01-01", from the model's own limits: exactly the dates it accepts.
std::string referenceModelLimits();

struct FieldValue {
    double declination = 0, inclination = 0, intensity = 0;  // degrees, degrees, nT
};
// The field at longitude, latitude (degrees) and altitude (m) on the fixed
// date; throws InputError naming the location and the model's limits.
FieldValue referenceField(double longitude, double latitude, double altitude);

}  // namespace brisandel
