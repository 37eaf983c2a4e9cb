// Shared between the vector and its editor; not exported.
#ifndef VELMORA_INTERNAL_H
#define VELMORA_INTERNAL_H

class CIGRFModel;

namespace velmora {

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
