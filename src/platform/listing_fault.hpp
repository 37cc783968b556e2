#pragma once
// The fault that fail_next_listing_for_test set up, for the listings of both platforms.
#include <cstddef>
#include <optional>

namespace quillmarsh::platform {

// The error code when a listing that has read `entries` entries is to fail now; the one listing
// that meets the fault uses it up.
std::optional<int> listing_fault(std::size_t entries);

}  // namespace quillmarsh::platform
