/*
 * Fetches signed documents, verifies them against the root keys and remembers the result in
 * trust.json. A fetch reads the stored state first, because the highest seq seen and the withdrawn
 * keys take part in checking the fresh answer. An accepted answer is merged back into the file
 * under a lock; after a failed attempt the stored text is verified again and may stand in. Keys
 * withdrawn by one kind of document count for the later checks of every kind, as the list is
 * shared.
 */
#include "server/trust.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "http/http.hpp"
#include "text/json_text.hpp"
#include "main/settings.hpp"
#include "text/unicode_text.hpp"
#include "platform/fs.hpp"
#include "text/strict_json.hpp"
#include "verify/digest.hpp"
#include "verify/encoding.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {

namespace {

using json = nlohmann::json;

// Serialises the read-merge-write of trust.json across the fetches that run at the same time,
// so none of them writes back a file that lacks another's seq or withdrawn keys.
std::mutex TRUST_FILE_LOCK;

// Falls back to a lossy UTF-8 form when the text is refused, so trust_to_text has no failure to
// report.
void append_text(std::string& out, std::string_view text) {
    if (!append_json_string(out, text)) append_json_string(out, utf8_lossy(text));
}

// Tells whether a number fits a signed 64-bit integer, so the get calls that follow cannot wrap.
// 9223372036854775807 passes, 9223372036854775808 does not, and a number written as 1.0 is refused
// because it is a float.
bool is_i64(const json& value) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return true;
}

// A repeated seq, revoked or cache member, or a repeated member of a cache entry, breaks the
// file; repeated kinds inside seq and cache keep the last one, like any JSON object.
bool is_trust_field_duplicate(const JsonPath& path, const std::string& key) {
    if (path.empty()) return key == "seq" || key == "revoked" || key == "cache";
    // Matches a cache entry: for the members of the "control" entry the path is "cache",
    // "control".
    if (path.size() == 2 && path_is_key(path[0], "cache") && !path[1].is_index) {
        return key == "text" || key == "issued" || key == "expires";
    }
    return false;
}

struct DocTimes {
    std::int64_t issued = 0;
    std::int64_t expires = 0;
};

// The issued and expires of an envelope's payload, read without checking the signature; the
// check that follows covers exactly these bytes.
std::optional<DocTimes> envelope_times(const json& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    auto payload = envelope.find("payload");
    if (payload == envelope.end() || !payload->is_string()) return std::nullopt;
    auto bytes = decode_base64(trim_unicode_whitespace(payload->get_ref<const std::string&>()));
    if (!bytes) return std::nullopt;
    auto parsed = parse_json_strict(*bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& value = *parsed;
    auto issued = value.find("issued");
    auto expires = value.find("expires");
    if (issued == value.end() || expires == value.end() || !is_i64(*issued) || !is_i64(*expires)) {
        return std::nullopt;
    }
    return DocTimes{issued->get<std::int64_t>(), expires->get<std::int64_t>()};
}

// The first test keeps the addition from overflowing; an issued time that close to the maximum
// cannot be too old. With issued at 1000, a now of 2593000 is still within the limit and 2593001
// is past it.
bool older_than_cache_limit(std::int64_t now, std::int64_t issued) {
    if (issued > std::numeric_limits<std::int64_t>::max() - MAX_CACHE_AGE_SECS) return false;
    return now > issued + MAX_CACHE_AGE_SECS;
}

// The cached copy of a kind, re-verified; none when it cannot stand in.
std::optional<json> usable_cached_copy(const Trust& trust, std::string_view kind,
                                       const std::vector<std::string>& root_keys, std::int64_t now) {
    auto entry = trust.cache.find(std::string(kind));
    if (entry == trust.cache.end()) return std::nullopt;
    auto parsed = parse_json_strict(entry->second.text);
    if (!parsed) return std::nullopt;
    const json& envelope = *parsed;
    // Age and checking time come from the signed payload, not from the numbers stored beside it,
    // so an edited trust.json cannot stretch a copy's life.
    auto times = envelope_times(envelope);
    if (!times || older_than_cache_limit(now, times->issued)) return std::nullopt;
    // The checking time is capped at the document's own expires, so a copy past its expiry is
    // judged as of that moment and only the age limit ends its use. With expires 500 and now 800
    // the check uses 500; with now 300 it uses 300. The withdrawn keys are the stored ones, so a
    // copy signed before a withdrawal is checked against the later list.
    TrustContext context{root_keys, trust.revoked, std::min(times->expires, now)};
    // The minimum seq is 0 here: the copy is not compared with the stored seq.
    auto payload = verify_document(envelope, context, 0);
    if (!payload) return std::nullopt;
    return std::move(*payload);
}

// Expects a payload that passed verify_document, since seq, issued and expires are read without a
// check. Takes TRUST_FILE_LOCK itself, so the caller must not hold it.
void merge_accepted(std::string_view kind, const json& payload, std::string text) {
    std::int64_t seq = payload["seq"].get<std::int64_t>();
    std::lock_guard lock(TRUST_FILE_LOCK);
    // Reads the file again instead of using the caller's copy, which dates from before the request
    // and may lack what other fetches have stored since.
    Trust trust = load_trust_cache();
    // try_emplace leaves an existing entry alone, so seq_entry shows the stored number. With 7
    // stored, a payload of seq 5 is not the newest and 7 stays; seq 7 or 8 replaces both the
    // number and the cached text.
    auto [seq_entry, inserted] = trust.seq.try_emplace(std::string(kind), seq);
    // Another fetch may have stored a newer document of this kind meanwhile: keep that one.
    bool newest = inserted || seq_entry->second <= seq;
    if (newest) seq_entry->second = seq;
    // Runs for an older document too: a withdrawal counts whichever answer arrives last. Ids are
    // only ever added here, each once, and entries that are not strings are skipped.
    if (auto keys = payload.find("revoked_keys"); keys != payload.end() && keys->is_array()) {
        for (const json& key : *keys) {
            if (!key.is_string()) continue;
            const auto& id = key.get_ref<const std::string&>();
            if (std::find(trust.revoked.begin(), trust.revoked.end(), id) == trust.revoked.end()) {
                trust.revoked.push_back(id);
            }
        }
    }
    if (newest) {
        trust.cache[std::string(kind)] = CachedDoc{std::move(text), payload["issued"].get<std::int64_t>(),
                                                   payload["expires"].get<std::int64_t>()};
    }
    save_trust_cache(trust);
}

}  // namespace

std::string trust_file_path() { return platform::join_path(resolve_data_folder(), "trust.json"); }

// Both maps iterate in key order and the revoked list keeps its own, so equal records give equal
// text.
std::string trust_to_text(const Trust& trust) {
    std::string out = "{\"seq\":{";
    bool first = true;
    for (const auto& [kind, seq] : trust.seq) {
        if (!first) out += ',';
        first = false;
        append_text(out, kind);
        out += ':';
        out += std::to_string(seq);
    }
    out += "},\"revoked\":[";
    for (std::size_t i = 0; i < trust.revoked.size(); ++i) {
        if (i) out += ',';
        append_text(out, trust.revoked[i]);
    }
    out += "],\"cache\":{";
    first = true;
    for (const auto& [kind, doc] : trust.cache) {
        if (!first) out += ',';
        first = false;
        append_text(out, kind);
        out += ":{\"text\":";
        append_text(out, doc.text);
        out += ",\"issued\":";
        out += std::to_string(doc.issued);
        out += ",\"expires\":";
        out += std::to_string(doc.expires);
        out += '}';
    }
    out += "}}";
    return out;
}

// One bad entry rejects the whole text, not just that entry. A missing seq, revoked or cache
// member is fine and leaves its part empty, and unknown members are ignored.
std::optional<Trust> trust_from_text(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto parsed = parse_json_strict(text, is_trust_field_duplicate);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& root = *parsed;
    Trust trust;
    if (auto seq = root.find("seq"); seq != root.end()) {
        if (!seq->is_object()) return std::nullopt;
        for (const auto& [kind, value] : seq->items()) {
            if (!is_i64(value)) return std::nullopt;
            trust.seq[kind] = value.get<std::int64_t>();
        }
    }
    if (auto revoked = root.find("revoked"); revoked != root.end()) {
        if (!revoked->is_array()) return std::nullopt;
        for (const json& id : *revoked) {
            if (!id.is_string()) return std::nullopt;
            trust.revoked.push_back(id.get<std::string>());
        }
    }
    if (auto cache = root.find("cache"); cache != root.end()) {
        if (!cache->is_object()) return std::nullopt;
        for (const auto& [kind, entry] : cache->items()) {
            if (!entry.is_object()) return std::nullopt;
            auto text_member = entry.find("text");
            auto issued = entry.find("issued");
            auto expires = entry.find("expires");
            if (text_member == entry.end() || issued == entry.end() || expires == entry.end() ||
                !text_member->is_string() || !is_i64(*issued) || !is_i64(*expires)) {
                return std::nullopt;
            }
            trust.cache[kind] = CachedDoc{text_member->get<std::string>(), issued->get<std::int64_t>(),
                                          expires->get<std::int64_t>()};
        }
    }
    return trust;
}

Trust load_trust_cache() {
    auto text = platform::read_file(trust_file_path());
    if (!text) return {};
    auto trust = trust_from_text(*text);
    // A broken file is treated like a missing one, and the next accepted document writes a new
    // file.
    return trust ? std::move(*trust) : Trust{};
}

std::vector<std::string> load_revoked_key_ids() { return load_trust_cache().revoked; }

// Takes no lock itself. A caller that changes what it loaded must hold TRUST_FILE_LOCK from the
// load to this call, as merge_accepted does, or it may undo another fetch's update.
void save_trust_cache(const Trust& trust) {
    (void)platform::create_directories(resolve_data_folder());
    (void)platform::write_file_atomic(trust_file_path(), trust_to_text(trust));
}

ApiResult fetch_signed_document(std::string_view kind, std::string_view path,
                                const std::optional<std::string>& token) {
    return fetch_signed_document(default_service_target(), kind, path, token);
}

ApiResult fetch_signed_document(const ServiceTarget& target, std::string_view kind,
                                std::string_view path, const std::optional<std::string>& token) {
    return fetch_signed_document_at(target, kind, path, token, current_unix_time());
}

// The two overloads above end up here, filling in the default target and the current time. Returns
// the verified payload, not the envelope around it.
ApiResult fetch_signed_document_at(const ServiceTarget& target, std::string_view kind,
                                   std::string_view path, const std::optional<std::string>& token,
                                   std::int64_t now) {
    const std::vector<std::string>& root_keys = target.root_keys;
    // Without root keys nothing could be verified, neither a fresh answer nor a cached one, so
    // this fails before any request is sent.
    if (root_keys.empty()) {
        return unexpected(ApiError(ApiError::Transport{
            "no root keys are built into the launcher: the data of the server cannot be checked"}));
    }
    // One reading serves the whole call: the minimum seq, the withdrawn keys and the cached copy
    // all come from it. The lock is not held, so a slow request does not block other fetches.
    Trust trust = load_trust_cache();

    // The fresh attempt; its first failure is what the caller gets when no cached copy helps.
    auto fresh = [&]() -> Expected<std::pair<json, std::string>, ApiError> {
        auto response = http_request("GET", target.api_base + std::string(path), token, std::nullopt,
                                     REQUEST_TIMEOUT_SECS);
        if (!response) return unexpected(ApiError(ApiError::Transport{std::move(response.error())}));
        if (response->status < 200 || response->status > 299) {
            return unexpected(ApiError(ApiError::ErrorAnswer{"error", "", nullptr, response->status}));
        }
        // The cleaned text is what gets parsed and later stored, so the cached copy is the same
        // text that was verified here.
        std::string text = utf8_lossy(response->body);
        auto envelope = parse_json_strict(text);
        if (!envelope) return unexpected(ApiError(ApiError::Transport{"the answer of the server is not JSON"}));
        std::int64_t min_seq = 0;
        // A kind without a stored seq starts at 0. Otherwise the stored number is passed as the
        // minimum, so the check can turn down a document older than one already accepted.
        if (auto seq = trust.seq.find(std::string(kind)); seq != trust.seq.end()) min_seq = seq->second;
        auto payload = verify_document(*envelope, TrustContext{root_keys, trust.revoked, now}, min_seq);
        if (!payload) {
            return unexpected(ApiError(ApiError::Transport{describe_verification_error(payload.error())}));
        }
        return std::pair{std::move(*payload), std::move(text)};
    }();

    // Every kind of failure leads here, be it no connection, a status outside 200 to 299, bad JSON
    // or a failed check. Using the cached copy leaves trust.json unchanged.
    if (!fresh) {
        if (auto cached = usable_cached_copy(trust, kind, root_keys, now)) return std::move(*cached);
        return unexpected(std::move(fresh.error()));
    }
    auto& [payload, text] = *fresh;
    // Must come before the return, which moves the payload away, because the merge still reads it.
    merge_accepted(kind, payload, std::move(text));
    // payload is a reference into fresh, so the explicit move is what avoids copying the document.
    return std::move(payload);
}

}  // namespace quillmarsh
