// Shared between the vector and its editor; not exported.
#ifndef VELMORA_INTERNAL_H
#define VELMORA_INTERNAL_H

class CIGRFModel;

namespace velmora {

// The location editor's string resources.
enum : unsigned {
    IDS_LONGITUDE_NOT_NUMBER = 7101,
    IDS_LATITUDE_NOT_NUMBER = 7102,
    IDS_ALTITUDE_NOT_NUMBER = 7103,
    IDS_LATITUDE_RANGE = 7104,
    IDS_ALTITUDE_RANGE = 7105,
    IDS_DATE_OUTSIDE = 7106,
    IDS_NO_VALID_DATE = 7107,  // %s: the model's name
    IDS_MODEL_AT = 7108,       // %s: the model's name, %s: the decimal year
};

struct FieldValues {
    double declination;  // degrees
    double inclination;  // degrees
    double intensityNt;
};

// Declination, inclination and intensity at decimal year t; false outside
// the model or for a location out of range.
bool FieldAt(const CIGRFModel* model, double t, double longitude, double latitude, double altitude, FieldValues* out);

// Decimal year of a "YYYY-MM-DD" text; NaN for anything else.
double ParseIsoDate(const char* text);

}  // namespace velmora

#endif
