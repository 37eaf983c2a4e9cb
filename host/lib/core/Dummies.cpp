#include "Dummies.h"

#include "Errors.h"
#include "io/Numbers.h"
#include "io/Text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace brisandel {

namespace {

// The dummies of survey software and exchange formats.
constexpr double kUsualDummies[] = {-99999.0, -9999.0, -99999.9, -9.9999e31, 1e31, 9999999.0};

bool usualDummy(double v)
{
    return std::find(std::begin(kUsualDummies), std::end(kUsualDummies), v) != std::end(kUsualDummies);
}

double medianOf(std::vector<double>& v)
{
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    double m = *mid;
    if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), mid));
    return m;
}

}  // namespace

std::optional<SuspectDummy> findSuspectDummy(std::span<const double> values)
{
    std::vector<double> finite;
    finite.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) finite.push_back(v);
    double median = 0.0, sigma = 0.0;
    if (finite.size() >= 3) {
        median = medianOf(finite);
        for (double& v : finite) v = std::fabs(v - median);
        sigma = 1.4826 * medianOf(finite);
    }
    // A column that is mostly one value has no spread to measure by; only
    // the usual dummies are told apart there.
    const bool spread = sigma > 0.0 && std::isfinite(sigma);
    std::unordered_map<double, SuspectDummy> far;
    std::optional<SuspectDummy> first;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        if (!usualDummy(v) && !(spread && std::fabs(v - median) > kDummyDeviations * sigma)) continue;
        auto [it, added] = far.try_emplace(v, SuspectDummy{v, 0, i});
        ++it->second.count;
    }
    if (far.empty()) return first;
    // A peak of a smooth anomaly lies far from a median of the quiet
    // background too, and symmetric flanks repeat values; what sets a
    // dummy apart is the empty stretch between it and the data.
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    auto isolated = [&](double v) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), v);
        double nearest = INFINITY;
        if (at != sorted.begin()) nearest = std::min(nearest, v - *(at - 1));
        if (at + 1 < sorted.end()) nearest = std::min(nearest, *(at + 1) - v);
        return nearest > 0.5 * std::fabs(v - median);
    };
    for (const auto& [v, s] : far) {
        if (!usualDummy(v) && (s.count < 2 || !isolated(v))) continue;  // one spike is no dummy
        if (!first || s.first < first->first) first = s;
    }
    return first;
}

void refuseSuspectDummies(std::span<const double> values, const std::string& action, const std::string& source,
                          const std::string& column, const std::function<std::size_t(std::size_t)>& fileLine)
{
    const std::optional<SuspectDummy> d = findSuspectDummy(values);
    if (!d) return;
    const std::string v = formatNumber(d->value);
    throw InputError("cannot " + action + " " + inQuotes(source) + ": column " + inQuotes(column) + " has " + v + " " +
                     plural(d->count, "time") + " (first at line " + std::to_string(fileLine(d->first)) + "), " +
                     (usualDummy(d->value)
                          ? "a usual dummy value"
                          : "more than " + formatNumber(kDummyDeviations) + " standard deviations from its median") +
                     ": give `nodata=" + v + "` to take it as a gap, or `nodata=none` to take it as data");
}

}  // namespace brisandel
