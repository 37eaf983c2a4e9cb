// Constants the host's geometry and wavenumbers share.
#pragma once

#include <numbers>

namespace brisandel {

inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace brisandel
