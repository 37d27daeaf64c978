// The default window icon: icons/32x32.png decoded at build time.
#pragma once

#include <array>
#include <cstdint>

namespace config {

inline constexpr std::uint32_t kDefaultWindowIconWidth = 32;
inline constexpr std::uint32_t kDefaultWindowIconHeight = 32;

/// Raw pixels, 4 bytes each (red, green, blue, straight alpha), rows top to
/// bottom: 32 x 32 x 4 = 4096 bytes. Identical to the decoded icons/32x32.png,
/// which is also the first image of the executable's icon group.
extern const std::array<std::uint8_t, 4096> kDefaultWindowIcon;

}  // namespace config
