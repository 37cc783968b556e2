/*
 * Holds the sign-in in memory and moves its lasting part to and from a protected file. Saving
 * takes a snapshot of SESSION, drops the access token, turns the rest into JSON, protects that
 * text and writes it. Loading runs the same steps backwards but only hands back the record: it
 * does not touch SESSION, so the caller has to put the result there. The reader is stricter than a
 * plain JSON parse, with repeated field names, wrong types and missing fields all making it fail.
 */
#include "server/session.hpp"

#include "text/json_text.hpp"
#include "main/settings.hpp"
#include "platform/fs.hpp"
#include "platform/protect.hpp"
#include "text/strict_json.hpp"

namespace quillmarsh {

SessionCell SESSION;

std::optional<Session> session_snapshot() { return SESSION.snapshot(); }

// Works on a private copy of the session, which is why the token can be moved out of it without
// changing SESSION.
std::optional<std::string> current_access_token() {
    auto session = session_snapshot();
    if (!session || session->access_token.empty()) return std::nullopt;
    return std::move(session->access_token);
}

std::string session_file_path() { return platform::join_path(resolve_data_folder(), "session.dat"); }

namespace {

// On false the output already holds part of the object, so the text must be thrown away;
// stored_to_text does that by returning none.
bool append_legal_doc(std::string& out, const LegalDoc& doc) {
    out += "{\"id\":";
    if (!append_json_string(out, doc.id)) return false;
    out += ",\"title\":";
    if (!append_json_string(out, doc.title)) return false;
    out += ",\"version\":";
    if (!append_json_string(out, doc.version)) return false;
    out += ",\"url\":";
    if (!append_json_string(out, doc.url)) return false;
    out += doc.required ? ",\"required\":true}" : ",\"required\":false}";
    return true;
}

bool append_account(std::string& out, const Account& account) {
    out += "{\"id\":";
    if (!append_json_string(out, account.id)) return false;
    out += ",\"email\":";
    if (!append_json_string(out, account.email)) return false;
    out += ",\"display_name\":";
    if (!append_json_string(out, account.display_name)) return false;
    out += ",\"legal_pending\":[";
    for (std::size_t i = 0; i < account.legal_pending.size(); ++i) {
        if (i) out += ',';
        if (!append_legal_doc(out, account.legal_pending[i])) return false;
    }
    out += "]}";
    return true;
}

// Repeated keys are refused where they name a field: the top level, the account and each
// pending document, in the object and the array forms. Other keys are skipped unread.
bool is_stored_field_duplicate(const JsonPath& path, const std::string& key) {
    // The account is found by name in the object form and by position 1 in the array form, where
    // the order is refresh_token, account, last_online.
    auto is_account = [&](std::size_t at) {
        return path_is_key(path[at], "account") || path_is_index(path[at], 1);
    };
    if (path.empty()) return key == "refresh_token" || key == "account" || key == "last_online";
    if (path.size() == 1 && is_account(0)) {
        return key == "id" || key == "email" || key == "display_name" || key == "legal_pending";
    }
    // A pending document sits three steps below the root: for the first one in the object form the
    // path is "account", "legal_pending", index 0. The last step has to be an index, so an object
    // found under a member name at that depth is not covered.
    if (path.size() == 3 && is_account(0) &&
        (path_is_key(path[1], "legal_pending") || path_is_index(path[1], 4)) && path[2].is_index) {
        return key == "id" || key == "title" || key == "version" || key == "url" || key == "required";
    }
    return false;
}

}  // namespace

std::optional<std::string> stored_to_text(const Stored& stored) {
    std::string out = "{\"refresh_token\":";
    if (!append_json_string(out, stored.refresh_token)) return std::nullopt;
    out += ",\"account\":";
    if (!append_account(out, stored.account)) return std::nullopt;
    out += ",\"last_online\":";
    out += std::to_string(stored.last_online);
    out += '}';
    return out;
}

// Accepts an object with named members or an array in field order, and reports the first problem
// it meets as text. Fields that are present are converted before absent ones are looked for, so a
// wrongly typed last_online is reported even when refresh_token is missing too.
Expected<Stored, std::string> stored_from_text(std::string_view text) {
    auto parsed = parse_json_strict(text, is_stored_field_duplicate);
    if (!parsed) return unexpected(std::move(parsed.error()));
    const nlohmann::json& value = *parsed;

    // These point into the parsed value and stay null for an absent field. A member that is
    // present with a JSON null still gets a pointer, so it goes to the type check and does not
    // count as missing.
    const nlohmann::json* fields[3] = {nullptr, nullptr, nullptr};
    static const char* const names[3] = {"refresh_token", "account", "last_online"};
    if (value.is_object()) {
        for (int i = 0; i < 3; ++i) {
            auto it = value.find(names[i]);
            if (it != value.end()) fields[i] = &*it;
        }
    } else if (value.is_array()) {
        // Only arrays that are too long stop here. A shorter one leaves the later pointers null
        // and is refused by the loop at the end.
        if (value.size() > 3) {
            return unexpected("invalid length " + std::to_string(value.size()) +
                              ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < value.size(); ++i) fields[i] = &value[i];
    } else {
        return unexpected("invalid type: " + describe_json_value(value) + ", expected struct Stored");
    }

    Stored stored;
    if (fields[0]) {
        auto token = text_from_value(*fields[0]);
        if (!token) return unexpected(std::move(token.error()));
        stored.refresh_token = std::move(*token);
    }
    if (fields[1]) {
        auto account = account_from_value(*fields[1]);
        if (!account) return unexpected(std::move(account.error()));
        stored.account = std::move(*account);
    }
    if (fields[2]) {
        auto last = u64_from_value(*fields[2]);
        if (!last) return unexpected(std::move(last.error()));
        stored.last_online = *last;
    }
    // Names the first absent field in declaration order. With the array form the index equals the
    // number of elements given: two elements leave fields[2] null and yield "invalid length 2".
    for (int i = 0; i < 3; ++i) {
        if (fields[i]) continue;
        if (value.is_array()) {
            return unexpected("invalid length " + std::to_string(i) +
                              ", expected struct Stored with 3 elements");
        }
        return unexpected("missing field `" + std::string(names[i]) + "`");
    }
    return stored;
}

// Each failing step gives the same empty result, so a caller cannot tell a missing file from one
// that fails to unprotect or parse.
std::optional<Stored> load_stored_session() {
    auto blob = platform::read_file(session_file_path());
    if (!blob) return std::nullopt;
    auto plain = platform::unprotect_user_data(*blob);
    if (!plain) return std::nullopt;
    auto stored = stored_from_text(*plain);
    if (!stored) return std::nullopt;
    return std::move(*stored);
}

// The snapshot lets the conversion and the file work run without holding the session lock. An
// early return leaves an existing session.dat as it was.
void save_session() {
    auto session = session_snapshot();
    if (!session) return;
    Stored stored{std::move(session->refresh_token), std::move(session->account),
                  session->last_online};
    auto text = stored_to_text(stored);
    if (!text) return;
    auto blob = platform::protect_user_data(*text);
    if (!blob) return;
    (void)platform::create_directories(resolve_data_folder());
    // Replaced whole, so a crash never leaves a torn file behind.
    (void)platform::write_file_atomic(session_file_path(), *blob);
}

// Memory is emptied first, so a save_session that starts afterwards finds no session and does not
// write the file again.
void clear_session() {
    SESSION.replace(std::nullopt);
    (void)platform::remove_file(session_file_path());
}

}  // namespace quillmarsh
