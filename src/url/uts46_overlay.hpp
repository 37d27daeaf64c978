// UTS 46 mapping changes made after the ICU versions we run on.
//
// Debian 12 ships ICU 72 (Unicode 15.0), and Windows' icu.dll is older still
// on many machines. Unicode 15.1 and 16.0 changed the IDNA mapping table: a
// few characters that ICU 72 rejects as disallowed are now mapped or
// ignored. Browsers follow the new table, so the domain is pre-mapped here
// before it reaches ICU. Every change listed is one a newer ICU makes anyway,
// so the overlay is harmless on a current ICU.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

/// `domain` (UTF-8) with the newer mappings applied and the newly ignored
/// code points removed; other code points are copied unchanged.
std::string apply_newer_uts46_mappings(std::string_view domain);

}  // namespace url::detail
