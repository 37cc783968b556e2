#pragma once
// The trust cache trust.json and the fetch of signed documents (control document, program list,
// news) with its fallback to the last good copy.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/api.hpp"
#include "server/service_target.hpp"

namespace quillmarsh {

// One cached document: the whole answer body and its issued/expires (Unix seconds).
struct CachedDoc {
    std::string text;
    std::int64_t issued = 0;
    std::int64_t expires = 0;
    bool operator==(const CachedDoc&) const = default;
};

// The record of trust.json. Maps keep their keys in ascending byte order.
struct Trust {
    std::map<std::string, std::int64_t> seq;  // per kind, the highest seq accepted fresh
    std::vector<std::string> revoked;         // withdrawn key ids in the order learned
    std::map<std::string, CachedDoc> cache;   // per kind, the last document accepted fresh
    bool operator==(const Trust&) const = default;
};

// How long a cached document may stand in for the service, counted from its `issued`.
inline constexpr std::int64_t MAX_CACHE_AGE_SECS = 2592000;

std::string trust_file_path();

// The file's exact text. Texts must be valid UTF-8 (they always are: they come from JSON).
std::string trust_to_text(const Trust& trust);
// The strict reading rules; none for a text that breaks any of them.
std::optional<Trust> trust_from_text(std::string_view text);

// trust.json, or the empty Trust for a missing or broken file.
Trust load_trust_cache();
std::vector<std::string> load_revoked_key_ids();
// Writes trust.json whole (atomically); failures are ignored.
void save_trust_cache(const Trust& trust);

// Fetches a signed document by kind ("control", "apps", "messages") and path, checks it and keeps
// the trust cache; after a failed fresh attempt the last good copy of at most 30 days stands in.
ApiResult fetch_signed_document(std::string_view kind, std::string_view path,
                                const std::optional<std::string>& token);
ApiResult fetch_signed_document(const ServiceTarget& target, std::string_view kind,
                                std::string_view path, const std::optional<std::string>& token);
// The same with the checking time given (Unix seconds) instead of the wall clock.
ApiResult fetch_signed_document_at(const ServiceTarget& target, std::string_view kind,
                                   std::string_view path, const std::optional<std::string>& token,
                                   std::int64_t now);

}  // namespace quillmarsh
