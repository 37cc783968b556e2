/*
 * Answers the service's API from memory, with JSON files in the state folder behind it: accounts,
 * sign-ins, signed documents and sample downloads. api_routes() ties paths to ApiBackend handlers;
 * on API and document routes the test switches are read first, then the delay and the forced
 * status apply, and then the handler runs. open_api_backend() has to succeed before that, because
 * it loads the signing keys and the accounts. Handlers share the accounts, tokens and switches
 * under one mutex, which the private helpers expect to be held already. Switches for downloads
 * travel in the query of the links that the signed documents name, and the download handlers read
 * them back from there.
 */
#include "api_routes.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <set>

#include "packages.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "service_keys.hpp"
#include "verify/digest.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh::service {

namespace {

using json = nlohmann::json;

constexpr std::int64_t DAY = 86400;
constexpr std::int64_t ACCESS_TOKEN_SECS = 3600;
// Lifetime of a signed document from its time of issue, 7 * 86400 = 604800 seconds.
constexpr std::int64_t DOC_LIFE_SECS = 7 * DAY;
// The sequence number of the signed documents unless a switch changes it; lower_seq gives 99.
constexpr std::int64_t DOC_SEQ = 100;
// The round count is not stored with an account, so changing it makes the passwords in an existing
// accounts.json stop matching.
constexpr int PBKDF2_ROUNDS = 20000;
// Failed logins per address within LOGIN_WINDOW_SECS (900 s). After five of them the sixth try
// gets a 429, even with the right password.
constexpr std::size_t LOGIN_TRIES = 5;
constexpr std::int64_t LOGIN_WINDOW_SECS = 15 * 60;
// Unlike logins, every reset request that gets past the limit counts, so the fourth one within 600
// seconds is refused.
constexpr std::size_t RESET_TRIES = 3;
constexpr std::int64_t RESET_WINDOW_SECS = 10 * 60;

const char* const DEMO_EMAIL = "demo@quillmarsh.test";
// The launcher release that the control document names when a newer one is switched on.
const char* const NEWER_LAUNCHER = "0.1.10";

// The version is compared as plain text with the one an account accepted. A new version here makes
// the document pending again for the accounts that accepted the former one.
struct LegalDocument {
    const char* id;
    const char* title;
    const char* version;
    const char* page;
};
// An id has to consist of lower-case letters, because the route of the document pages matches
// [a-z]+ and legal_page() looks the id up here.
const std::array<LegalDocument, 2> LEGAL_DOCUMENTS = {{
    {"terms", "Terms of Use", "3", "These are the terms of use of the local Quillmarsh account service.\n"},
    {"privacy", "Privacy Notice", "2", "The local account service keeps its data in its state folder only.\n"},
}};
constexpr std::uint32_t MIN_AGE = 16;

// The password is looked up in lower case, so entries must be lower case too. Entries shorter than
// ten characters would have no effect, since the length check refuses those passwords already.
const std::set<std::string> COMMON_PASSWORDS = {"1234567890", "0123456789", "password123", "passwort123",
                                                "qwertyuiop", "1q2w3e4r5t", "iloveyou12", "abcdefghij"};

// The length counts random bytes, and the text is twice as long: random_hex(16) gives 32 hex
// digits.
std::string random_hex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    platform::secure_random(raw);
    std::string out;
    append_hex(raw, out);
    return out;
}

// Changes A to Z and leaves other bytes alone, whatever the locale, so UTF-8 text stays intact.
// "Demo@X" becomes "demo@x", while an upper-case letter with an accent keeps its case.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Checks a name before it becomes part of a file path. It must have 1 to 64 characters, no leading
// dot and no slash or backslash, so what passes is a single path component: "morvia-1.2.zip"
// passes, ".." and "a/b" do not.
bool is_safe_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// The same password and salt give the same 64 hex digits, which is how login() checks a password.
// The salt is kept as hex, but its decoded bytes go into the derivation.
std::string password_hash(const std::string& password, const std::string& salt_hex) {
    auto salt = decode_hex(salt_hex).value_or(std::vector<std::uint8_t>{});
    std::array<std::uint8_t, 32> out{};
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                      PBKDF2_ROUNDS, EVP_sha256(), static_cast<int>(out.size()), out.data());
    std::string hex;
    append_hex(out, hex);
    return hex;
}

// The lengths must be equal before CRYPTO_memcmp runs, because it reads a.size() bytes from both.
// Its running time does not depend on where the texts differ.
bool same_text(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Text from a request may hold broken UTF-8, on which dump() throws by default. The replace
// handler puts U+FFFD in its place, so the answer still goes out.
void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// The prefix must match exactly, capital letter and space included. A header with nothing behind
// the prefix yields an empty token rather than none; the lookup then decides.
std::optional<std::string> bearer_token(const httplib::Request& req) {
    std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (!header.starts_with(prefix)) return std::nullopt;
    return header.substr(prefix.size());
}

// The pointer leads into `body` and holds as long as that value lives unchanged. A missing member,
// a member of another type and a body that is no object all give nullptr, and a failed parse is no
// object either, so callers need not check the parse themselves.
const std::string* string_member(const json& body, const char* key) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// Sliding-window counter of attempts per key.
class RateLimit {
public:
    RateLimit(std::size_t limit, std::int64_t window) : limit_(limit), window_(window) {}
    // Seconds to wait when the limit is reached, else none.
    std::optional<std::int64_t> blocked(const std::string& key, std::int64_t now) {
        auto& times = prune(key, now);
        if (times.size() < limit_) return std::nullopt;
        // The wait lasts until the oldest attempt leaves the window. With a window of 900, a first
        // try at 1000 and now at 1300, it is 1000 + 900 - 1300 = 600 seconds. After prune() the
        // difference is at least 1.
        return std::max<std::int64_t>(1, times.front() + window_ - now);
    }
    // Does not look at the limit itself; callers ask blocked() first and record afterwards.
    void record(const std::string& key, std::int64_t now) { prune(key, now).push_back(now); }
    void clear(const std::string& key) { attempts_.erase(key); }

private:
    // Drops the attempts that have left the window and returns the rest, oldest first. An attempt
    // at 1000 with a window of 900 is gone at 1900 exactly. Looking up an unknown key creates an
    // empty entry for it.
    std::deque<std::int64_t>& prune(const std::string& key, std::int64_t now) {
        auto& times = attempts_[key];
        while (!times.empty() && times.front() + window_ <= now) times.pop_front();
        return times;
    }
    std::size_t limit_;
    std::int64_t window_;
    // Has no lock of its own; the backend uses its limiters while holding its mutex.
    std::map<std::string, std::deque<std::int64_t>> attempts_;
};

struct Device {
    std::string name;
    std::string os;
    std::int64_t last_seen = 0;
};

// Tokens refer to an account by id, while people are looked up by e-mail address without regard to
// ASCII case. The hash belongs to the salt beside it, so the two must be replaced together.
struct AccountRecord {
    std::string id;
    std::string email;
    std::string display_name;
    std::string salt;
    std::string hash;
    bool verified = false;
    std::string country;
    std::string locale;
    bool marketing_opt_in = false;
    std::int64_t created = 0;
    std::map<std::string, std::string> accepted;  // document id -> version
    std::map<std::string, Device> devices;
};

// The member names must agree with account_from_file(). The result contains salt and hash, so it
// is meant for the accounts file; answers to clients are built by account_json() and
// account_export().
json account_to_file(const AccountRecord& a) {
    json devices = json::object();
    for (const auto& [id, d] : a.devices) devices[id] = {{"name", d.name}, {"os", d.os}, {"last_seen", d.last_seen}};
    return {{"id", a.id},           {"email", a.email},       {"display_name", a.display_name},
            {"salt", a.salt},       {"hash", a.hash},         {"verified", a.verified},
            {"country", a.country}, {"locale", a.locale},     {"marketing_opt_in", a.marketing_opt_in},
            {"created", a.created}, {"accepted", a.accepted}, {"devices", devices}};
}

// Members read with at() are required, and the others fall back to defaults, so files without them
// still load. A missing required member or a wrong type throws, which becomes nullopt here and
// makes open() refuse the whole file.
std::optional<AccountRecord> account_from_file(const json& j) {
    try {
        AccountRecord a;
        a.id = j.at("id").get<std::string>();
        a.email = j.at("email").get<std::string>();
        a.display_name = j.at("display_name").get<std::string>();
        a.salt = j.at("salt").get<std::string>();
        a.hash = j.at("hash").get<std::string>();
        a.verified = j.at("verified").get<bool>();
        a.country = j.value("country", "");
        a.locale = j.value("locale", "");
        a.marketing_opt_in = j.value("marketing_opt_in", false);
        a.created = j.value("created", std::int64_t{0});
        a.accepted = j.value("accepted", std::map<std::string, std::string>{});
        const json devices = j.value("devices", json::object());  // items() must not outlive it
        for (const auto& [id, d] : devices.items()) {
            a.devices[id] = Device{d.value("name", ""), d.value("os", ""), d.value("last_seen", std::int64_t{0})};
        }
        return a;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The switches that shape one answer.
struct Faults {
    // When set, the route answers with this status and its handler does not run.
    std::optional<int> status;
    int delay_ms = 0;
    std::set<std::string> faults;
    // Optional, because zero and negative numbers are values a test may ask for.
    std::optional<std::int64_t> seq;
    // Which of the two document signers signs, 1 or 2.
    int signer = 1;
    std::vector<std::string> revoke;
    // Downloads named by the program list or the control document.
    std::optional<int> package_status;
    // Takes effect only together with the slow_package switch; zero then means the default pause
    // of download_query().
    int package_pause_ms = 0;
    std::string program;  // only this program in the list
    std::string version;  // this version instead of the newest
};

// Takes decimal digits with an optional leading minus; an empty text, "-", "+5" and " 5" are
// refused. The cap of 18 characters keeps the number within long long, so std::stoll cannot
// overflow. Both bounds are inclusive.
std::optional<long long> parse_number(const std::string& text, long long low, long long high) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size() ||
        !std::all_of(text.begin() + static_cast<long>(start), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long value = std::stoll(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Reads the switches of a request over `base`; the name of a switch that does not read.
std::optional<std::string> read_faults(const httplib::Request& req, Faults& f) {
    // Single values replace what `f` holds, while fault and revoke add to it. After an error `f`
    // may be half filled; both callers drop it then.
    if (req.has_param("status")) {
        auto n = parse_number(req.get_param_value("status"), 100, 599);
        if (!n) return "status";
        f.status = static_cast<int>(*n);
    }
    if (req.has_param("delay_ms")) {
        auto n = parse_number(req.get_param_value("delay_ms"), 0, 600000);
        if (!n) return "delay_ms";
        f.delay_ms = static_cast<int>(*n);
    }
    static const std::set<std::string> known = {"lower_seq",    "expired",      "cert_not_yet_valid",
                                                "cert_expired", "wrong_scope",  "revoked_key",
                                                "bad_signature", "not_json",    "kill_switch",
                                                // downloads
                                                "wrong_size", "wrong_digest", "bad_release_signature",
                                                "other_scope", "damaged_package", "slow_package", "zip_slip",
                                                "no_exe", "launcher_update"};
    // The parameter may be repeated, as in fault=expired&fault=bad_signature. An unknown name is
    // an error, so a misspelt switch cannot pass as a run without a fault.
    for (std::size_t i = 0, n = req.get_param_value_count("fault"); i < n; ++i) {
        std::string name = req.get_param_value("fault", i);
        if (!known.count(name)) return "fault";
        f.faults.insert(name);
    }
    if (req.has_param("seq")) {
        auto n = parse_number(req.get_param_value("seq"), -999999999999999999LL, 999999999999999999LL);
        if (!n) return "seq";
        f.seq = *n;
    }
    if (req.has_param("signer")) {
        auto n = parse_number(req.get_param_value("signer"), 1, 2);
        if (!n) return "signer";
        f.signer = static_cast<int>(*n);
    }
    for (std::size_t i = 0, n = req.get_param_value_count("revoke"); i < n; ++i) {
        f.revoke.push_back(req.get_param_value("revoke", i));
    }
    if (req.has_param("package_status")) {
        auto n = parse_number(req.get_param_value("package_status"), 100, 599);
        if (!n) return "package_status";
        f.package_status = static_cast<int>(*n);
    }
    if (req.has_param("package_pause_ms")) {
        auto n = parse_number(req.get_param_value("package_pause_ms"), 0, 60000);
        if (!n) return "package_pause_ms";
        f.package_pause_ms = static_cast<int>(*n);
    }
    // Any text is taken here. A program or version that no package has simply leaves the program
    // list empty.
    if (req.has_param("program")) f.program = req.get_param_value("program");
    if (req.has_param("version")) f.version = req.get_param_value("version");
    return std::nullopt;
}

}  // namespace

// Handlers take mutex_ themselves, and it is not recursive, so a member that locks must not be
// called with the lock held. A route may run on several server threads at once.
class ApiBackend {
public:
    // Stores the folder and nothing else; keys_ stays empty until open() has run.
    explicit ApiBackend(std::string state_dir) : state_dir_(std::move(state_dir)) {}

    // Returns the error text, or nothing on success. An accounts file that does not read ends the
    // start before the save at the end, so its content is not replaced by an empty or partial
    // list.
    std::optional<std::string> open(const ApiOptions& options) {
        if (auto error = ServiceKeys::load_or_create(state_dir_, keys_)) return error;
        std::lock_guard lock(mutex_);
        std::string path = accounts_path();
        if (platform::path_exists(path)) {
            auto text = platform::read_file(path);
            if (!text) return path + ": " + text.error().text();
            // With exceptions switched off, a failed parse gives a discarded value, which the
            // is_object() check below turns into an error.
            json file = json::parse(*text, nullptr, false);
            if (!file.is_object() || !file.contains("accounts") || !file["accounts"].is_array()) {
                return path + ": not an accounts file";
            }
            for (const json& entry : file["accounts"]) {
                auto account = account_from_file(entry);
                if (!account) return path + ": an account does not read";
                accounts_.push_back(std::move(*account));
            }
        } else if (auto error = create_demo_account()) {
            return error;
        }
        // With nothing accepted, account_json() lists all legal documents as pending at the next
        // login. The save at the end makes this last beyond the run.
        if (options.demo_pending_terms) {
            if (AccountRecord* demo = find_account(DEMO_EMAIL)) demo->accepted.clear();
        }
        load_sign_ins();
        if (options.demo_display_name) {
            if (AccountRecord* demo = find_account(DEMO_EMAIL)) demo->display_name = *options.demo_display_name;
        }
        // Writes what the options changed. On a first run this is also what creates accounts.json,
        // since create_demo_account() adds its account in memory.
        return save_accounts();
    }

    // Requires a successful open(), because keys_ is dereferenced without a check.
    std::string root_public_key() const { return keys_->root_public_key(); }

    // Route handlers.
    void legal(const httplib::Request& req, httplib::Response& res) {
        json docs = json::array();
        for (const auto& d : LEGAL_DOCUMENTS) docs.push_back(legal_doc_json(req, d));
        send_json(res, 200, {{"min_age", MIN_AGE}, {"documents", docs}});
    }

    void legal_page(const httplib::Request& req, httplib::Response& res) {
        // matches[0] is the whole path and matches[1] the captured id; the size check covers a
        // route without a capture.
        std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : "";
        for (const auto& d : LEGAL_DOCUMENTS) {
            if (id == d.id) {
                res.set_content(std::string(d.title) + " (" + d.version + ")\n\n" + d.page, "text/plain; charset=utf-8");
                return;
            }
        }
        send_error(res, 404, "not_found", "There is no such document.");
    }

    void login(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        const std::string* email = string_member(body, "email");
        const std::string* password = string_member(body, "password");
        if (!email || !password) return send_error(res, 400, "bad_request", "E-mail address and password are needed.");
        std::int64_t now = current_unix_time();
        // The account pointer below leads into accounts_, which a registration may reallocate, so
        // the lock is held until the answer is built.
        std::lock_guard lock(mutex_);
        std::string key = lower_ascii(*email);
        // Asked before the password is hashed, so a blocked address costs no key derivation. The
        // counter goes by the lower-case address, so other spellings of it share one limit.
        if (auto wait = login_limit_.blocked(key, now)) return rate_limited(res, *wait);
        AccountRecord* account = find_account(*email);
        // An unknown address and a wrong password end in the same branch with the same answer, and
        // both count as a failed try.
        if (!account || !same_text(password_hash(*password, account->salt), account->hash)) {
            login_limit_.record(key, now);
            return send_error(res, 401, "invalid_credentials", "E-mail address or password is wrong.");
        }
        // Comes after the password check, so the 403 is seen by someone who knows the password.
        // Such a login neither adds to the failed tries nor clears them.
        if (!account->verified) {
            return send_error(res, 403, "email_not_verified", "The e-mail address is not confirmed yet.");
        }
        login_limit_.clear(key);
        // Without a device id the tokens are bound to "unknown", and refresh() then expects
        // exactly that text as device_id. Without a device object no device is entered in the
        // account.
        std::string device_id = "unknown";
        if (body.contains("device") && body["device"].is_object()) {
            const json& device = body["device"];
            if (const std::string* id = string_member(device, "id")) device_id = *id;
            const std::string* name = string_member(device, "name");
            const std::string* os = string_member(device, "os");
            // Replaces the whole entry, so a login that leaves out the name or the system empties
            // them.
            account->devices[device_id] = Device{name ? *name : "", os ? *os : "", now};
            (void)save_accounts();
        }
        send_json(res, 200, issue_tokens(*account, device_id, now));
    }

    void refresh(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        const std::string* token = string_member(body, "refresh_token");
        const std::string* device_id = string_member(body, "device_id");
        std::int64_t now = current_unix_time();
        std::lock_guard lock(mutex_);
        auto it = token ? refresh_tokens_.find(token_digest(*token)) : refresh_tokens_.end();
        // The end check must come first, as the other conditions read the entry. A wrong device id
        // is refused without using up the token, so the right device can still refresh with it.
        if (it == refresh_tokens_.end() || !device_id || it->second.device_id != *device_id) {
            return send_error(res, 401, "invalid_token", "The sign-in has run out. Sign in again.");
        }
        // Copied because the erase below destroys the entry, and the grant is still needed to find
        // the account and to issue new tokens.
        RefreshGrant grant = it->second;
        refresh_tokens_.erase(it);  // each refresh token is used once
        AccountRecord* account = find_account_by_id(grant.account_id);
        if (!account) {
            // The used token has to leave the file as well. On the normal path issue_tokens() does
            // this save.
            save_sign_ins();
            return send_error(res, 401, "invalid_token", "The account no longer exists.");
        }
        // Changes the account in memory; the time reaches accounts.json with the next
        // save_accounts().
        if (auto d = account->devices.find(grant.device_id); d != account->devices.end()) d->second.last_seen = now;
        send_json(res, 200, issue_tokens(*account, grant.device_id, now));
    }

    void logout(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        std::lock_guard lock(mutex_);
        // Both tokens are optional and unknown ones are ignored, so a repeated logout gets the
        // same 204. The sign-ins file is rewritten only if a refresh token was really removed.
        if (auto token = bearer_token(req)) access_tokens_.erase(*token);
        if (const std::string* refresh = string_member(body, "refresh_token")) {
            if (refresh_tokens_.erase(token_digest(*refresh)) > 0) save_sign_ins();
        }
        res.status = 204;
    }

    void forgot(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        const std::string* email = string_member(body, "email");
        if (!email) return send_error(res, 400, "bad_request", "An e-mail address is needed.");
        std::int64_t now = current_unix_time();
        std::lock_guard lock(mutex_);
        std::string key = lower_ascii(*email);
        if (auto wait = reset_limit_.blocked(key, now)) return rate_limited(res, *wait);
        // Recorded before the lookup, so an unknown address runs into the limit after three
        // requests just as a known one does.
        reset_limit_.record(key, now);
        // The answer is the same whether there is such an account or not.
        if (find_account(*email)) mail_log("password reset for " + *email);
        send_json(res, 200, {{"ok", true}});
    }

    void register_account(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        const std::string* email = string_member(body, "email");
        const std::string* password = string_member(body, "password");
        if (!email || !password) return send_error(res, 400, "bad_request", "E-mail address and password are needed.");
        // The check is coarse: an "@" somewhere and at most 254 bytes.
        if (email->find('@') == std::string::npos || email->size() > 254) {
            return send_error(res, 400, "invalid_email", "The e-mail address is not valid.");
        }
        if (!body.value("age_confirmed", false)) return send_error(res, 400, "age_required", "The age must be confirmed.");
        if (password->size() < 10 || COMMON_PASSWORDS.count(lower_ascii(*password))) {
            return send_error(res, 400, "weak_password", "The password is too weak.");
        }
        auto accepted = accepted_versions(body);
        // Every document must be accepted in its current version. With the terms at "3", an entry
        // with "2" is refused like a missing one, and the message names the first document that
        // fails.
        for (const auto& d : LEGAL_DOCUMENTS) {
            auto it = accepted.find(d.id);
            if (it == accepted.end() || it->second != d.version) {
                return send_error(res, 400, "terms_required", std::string("Accept the current ") + d.title + ".");
            }
        }
        std::lock_guard lock(mutex_);
        // The lookup and the push_back below happen under one lock, so two registrations at the
        // same moment cannot both take an address. The checks above need no shared data and run
        // before it.
        if (find_account(*email)) return send_error(res, 409, "email_taken", "There is an account with this e-mail address.");
        // The account starts unverified; login() answers 403 until verify_link() or test_verify()
        // confirms it.
        AccountRecord account = new_account(*email, *password);
        if (const std::string* name = string_member(body, "display_name")) account.display_name = *name;
        if (const std::string* country = string_member(body, "country")) account.country = *country;
        if (const std::string* locale = string_member(body, "locale")) account.locale = *locale;
        account.marketing_opt_in = body.value("marketing_opt_in", false);
        account.accepted = std::move(accepted);
        std::string verify_token = random_hex(16);
        // Has to come before the move into accounts_, after which account.id can no longer be
        // relied on.
        verify_tokens_[verify_token] = account.id;
        accounts_.push_back(std::move(account));
        (void)save_accounts();
        // The link uses the host and port under which the client reached the service, so it also
        // works with a port picked at start.
        std::string host = req.get_header_value("Host");
        mail_log("confirm " + *email + ": http://" + (host.empty() ? "127.0.0.1" : host) + "/verify?token=" + verify_token);
        send_json(res, 201, {{"ok", true}});
    }

    void verify_link(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto it = verify_tokens_.find(req.get_param_value("token"));
        // A non-null account implies that `it` is a real entry, which is what makes the erase
        // below valid.
        AccountRecord* account = it == verify_tokens_.end() ? nullptr : find_account_by_id(it->second);
        if (!account) {
            res.status = 404;
            res.set_content("This link is not valid.\n", "text/plain; charset=utf-8");
            return;
        }
        account->verified = true;
        // The link works once; opening it again gives the 404 answer.
        verify_tokens_.erase(it);
        (void)save_accounts();
        res.set_content("The e-mail address is confirmed. You can sign in now.\n", "text/plain; charset=utf-8");
    }

    void accept(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        std::lock_guard lock(mutex_);
        AccountRecord* account = signed_in_account(req);
        if (!account) return unauthorized(res);
        // Merges into what was accepted before: listed ids get the sent version, others stay. The
        // version is not checked here; account_json() compares it later, so accepting an outdated
        // one leaves the document pending.
        for (auto& [id, version] : accepted_versions(body)) account->accepted[id] = version;
        if (body.contains("marketing_opt_in") && body["marketing_opt_in"].is_boolean()) {
            account->marketing_opt_in = body["marketing_opt_in"].get<bool>();
        }
        (void)save_accounts();
        send_json(res, 200, {{"ok", true}});
    }

    void extras(const httplib::Request& req, httplib::Response& res) {
        std::string program = req.matches.size() > 1 ? std::string(req.matches[1]) : "";
        bool german = req.get_param_value("lang") == "de";
        json list = json::array();
        // Other programs get an empty list with status 200, not an error. Size and digest are
        // computed from the same text that extra_download() sends, so they agree with the
        // download.
        if (program == "morvia") {
            std::string content = extra_file_content();
            list.push_back({{"id", "brush-pack"},
                            {"name", german ? "Pinselpaket" : "Brush pack"},
                            {"description", german ? "Zwölf Pinsel zum Ausprobieren." : "Twelve brushes to try."},
                            {"version", "1.0"},
                            {"file", "morvia-brush-pack.txt"},
                            {"size", content.size()},
                            {"sha256", sha256_hex(content)},
                            {"url", "/downloads/extras/morvia-brush-pack.txt"}});
        }
        send_json(res, 200, {{"extras", list}});
    }

    void extra_download(const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : "";
        if (name != "morvia-brush-pack.txt") return send_error(res, 404, "not_found", "There is no such file.");
        res.set_content(extra_file_content(), "application/octet-stream");
    }

    // Streams a package from its file (never read whole), with the download switches its link
    // carries: variant=zip_slip|no_exe, status=N, damaged=1 (one byte changed), pause_ms=N (a slow
    // body in pieces of 64 KiB).
    void package_download(const httplib::Request& req, httplib::Response& res, ServiceState& state) {
        std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : "";
        std::string path = platform::join_path(packages_dir(), name);
        // The name is checked first, and the short circuit keeps the file system from being asked
        // about a name that fails.
        if (!is_safe_name(name) || !platform::is_regular_file(path)) {
            return send_error(res, 404, "not_found", "There is no such file.");
        }
        std::string variant = req.get_param_value("variant");
        // Any other value of variant is ignored and the plain package is sent.
        if (variant == "zip_slip" || variant == "no_exe") {
            std::string error;
            auto made = package_variant(packages_dir(), name, variant, error);
            if (!made) return send_error(res, 500, "variant_failed", error);
            path = *made;
        }
        serve_file(req, res, state, path, "application/zip");
    }

    void installer_download(const httplib::Request& req, httplib::Response& res, ServiceState& state) {
        std::string error;
        // Makes the installer if no one has asked for it yet. control_payload() takes its size and
        // digest from the same file, so the link and the signed entry belong together.
        auto path = launcher_installer(error);
        if (!path) return send_error(res, 500, "installer_failed", error);
        serve_file(req, res, state, *path, "application/octet-stream");
    }

    void test_package(const httplib::Request& req, httplib::Response& res) {
        std::string id = req.get_param_value("id");
        std::string version = req.get_param_value("version");
        std::string exe = req.get_param_value("exe");
        // The upper bound is 2^40 bytes, inclusive. A missing filler counts as "0", while one that
        // does not read leaves `filler` empty and is refused two lines below.
        auto filler = parse_number(req.has_param("filler") ? req.get_param_value("filler") : "0", 0, 1LL << 40);
        // The file is named "<id>-<version>.zip". Without a hyphen in the id, the first hyphen of
        // the name marks where the version starts, even for a version such as "1.2-beta".
        if (!is_safe_name(id) || id.find('-') != std::string::npos) return send_error(res, 400, "bad_test_switch", "id");
        if (!is_safe_name(version) || !filler) return send_error(res, 400, "bad_test_switch", "version or filler");
        if (auto error = write_sample_package(packages_dir(), exe, id, version, static_cast<std::uint64_t>(*filler))) {
            return send_error(res, 500, "package_failed", *error);
        }
        send_json(res, 200, {{"ok", true}, {"file", id + "-" + version + ".zip"}});
    }

    void account_export(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        AccountRecord* account = signed_in_account(req);
        if (!account) return unauthorized(res);
        json devices = json::array();
        for (const auto& [id, d] : account->devices) {
            devices.push_back({{"id", id}, {"name", d.name}, {"os", d.os}, {"last_seen", d.last_seen}});
        }
        json legal = json::array();
        for (const auto& [id, version] : account->accepted) legal.push_back({{"id", id}, {"version", version}});
        // The members are listed one by one, which leaves the salt and the password hash out of
        // the export.
        send_json(res, 200,
                  {{"account",
                    {{"id", account->id},
                     {"email", account->email},
                     {"display_name", account->display_name},
                     {"country", account->country},
                     {"locale", account->locale},
                     {"marketing_opt_in", account->marketing_opt_in},
                     {"created", account->created}}},
                   {"devices", devices},
                   {"legal_acceptances", legal},
                   {"exported_at", current_unix_time()}});
    }

    // Signed documents.
    void document(const std::string& kind, const httplib::Request& req, httplib::Response& res, const Faults& f) {
        // Sends HTML with status 200, so a client gets past the status check and fails at the
        // parse.
        if (f.faults.count("not_json")) {
            res.set_content("<html>this is not JSON</html>", "text/html");
            return;
        }
        std::int64_t now = current_unix_time();
        // Must run before the lock is taken: control_payload() and apps_payload() lock mutex_
        // themselves and would deadlock. It also keeps the hashing of large packages outside the
        // lock.
        json payload = kind == "control" ? control_payload(req, f) : kind == "apps" ? apps_payload(req, f) : messages_payload(req);
        // An expired document is still consistent in itself: issued two days ago and run out one
        // day ago, so the expiry is what a client has to notice.
        payload["issued"] = f.faults.count("expired") ? now - 2 * DAY : now;
        payload["expires"] = f.faults.count("expired") ? now - DAY : now + DOC_LIFE_SECS;
        // An explicit seq wins over lower_seq, and lower_seq over the default: 99 instead of 100.
        payload["seq"] = f.seq ? *f.seq : f.faults.count("lower_seq") ? DOC_SEQ - 1 : DOC_SEQ;

        std::lock_guard lock(mutex_);
        const CertifiedSigner& signer = keys_->document_signer(f.signer);
        json revoked = json::array();
        for (const auto& id : f.revoke) revoked.push_back(id);
        // Names the very key that signs this document, so the document revokes its own signer.
        if (f.faults.count("revoked_key")) revoked.push_back(signer.key_id);
        // The payload has to be complete before sign_document() below; a member added later would
        // not be covered by the signature.
        payload["revoked_keys"] = revoked;

        // A copy, so the signer keeps its good certificate. The replacements below certify the
        // same key, so the document's signature still fits and the certificate is what fails. If
        // several certificate switches are set, the first branch wins.
        json cert = signer.key_cert;
        if (f.faults.count("cert_not_yet_valid")) {
            cert = keys_->certificate(signer.key, signer.key_id, now + DAY, now + 365 * DAY, "control");
        } else if (f.faults.count("cert_expired")) {
            cert = keys_->certificate(signer.key, signer.key_id, now - 2 * DAY, now - 3600, "control");
        } else if (f.faults.count("wrong_scope")) {
            // The dates are good here; the certificate is for releases of one program instead of
            // control documents.
            cert = keys_->certificate(signer.key, signer.key_id, now - DAY, now + 365 * DAY, "release:morvia");
        }
        json envelope = signing::sign_document(signer.key, cert, payload);
        if (f.faults.count("bad_signature")) {
            std::string signature = envelope["signature"].get<std::string>();
            // Swaps the first character for another one: "a3" becomes "03" and "03" becomes "13".
            // The text is certain to differ and keeps its length, so the failure comes from the
            // check and not from the format.
            signature[0] = signature[0] == '0' ? '1' : '0';
            envelope["signature"] = signature;
        }
        send_json(res, 200, envelope);
    }

    // Test routes.
    void root_key(httplib::Response& res) { res.set_content(root_public_key() + "\n", "text/plain"); }

    // Confirms an address without the link from the mail log. The token of that link is left as it
    // is.
    void test_verify(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        AccountRecord* account = find_account(req.get_param_value("email"));
        if (!account) return send_error(res, 404, "not_found", "There is no such account.");
        account->verified = true;
        (void)save_accounts();
        send_json(res, 200, {{"ok", true}});
    }

    void test_pending_terms(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        AccountRecord* account = find_account(req.get_param_value("email"));
        if (!account) return send_error(res, 404, "not_found", "There is no such account.");
        account->accepted.clear();
        (void)save_accounts();
        send_json(res, 200, {{"ok", true}});
    }

    void set_global_faults(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // Handled before kind is asked for, because it concerns all kinds.
        if (req.has_param("clear_all")) {
            global_faults_.clear();
            return send_json(res, 200, {{"ok", true}});
        }
        std::string kind = req.get_param_value("kind");
        if (kind.empty()) return send_error(res, 400, "bad_test_switch", "The test switch \"kind\" is needed.");
        if (req.has_param("clear")) {
            global_faults_.erase(kind);
            return send_json(res, 200, {{"ok", true}});
        }
        Faults f;
        if (auto bad = read_faults(req, f)) {
            return send_error(res, 400, "bad_test_switch", "The test switch \"" + *bad + "\" is not valid.");
        }
        // Replaces the earlier switches of this kind instead of adding to them, since `f` started
        // empty. The kind is the name given in api_routes(), such as "login" or "apps"; any other
        // text is stored but matches no route.
        global_faults_[kind] = std::move(f);
        send_json(res, 200, {{"ok", true}});
    }

    // The switches of one request: the service-wide ones of its kind, then its own query.
    std::optional<Faults> faults_for(const std::string& kind, const httplib::Request& req, httplib::Response& res) {
        Faults f;
        {
            // The lock covers just the copy. The caller may wait out a long delay next, and its
            // handler takes the same mutex.
            std::lock_guard lock(mutex_);
            if (auto it = global_faults_.find(kind); it != global_faults_.end()) f = it->second;
        }
        // The request's own switches go on top: with a service-wide status=503, a query with
        // status=500 gives 500, while its fault names join the service-wide ones. On an error the
        // answer is already written, and nullopt tells the caller to stop.
        if (auto bad = read_faults(req, f)) {
            send_error(res, 400, "bad_test_switch", "The test switch \"" + *bad + "\" is not valid.");
            return std::nullopt;
        }
        return f;
    }

private:
    struct AccessGrant {
        std::string account_id;
        std::int64_t expires = 0;
    };
    // Has no expiry; it ends by use, by logout or with its account. The token works only together
    // with the device id it was issued for.
    struct RefreshGrant {
        std::string account_id;
        std::string device_id;
    };

    std::string accounts_path() const { return platform::join_path(state_dir_, "accounts.json"); }
    std::string sign_ins_path() const { return platform::join_path(state_dir_, "sign-ins.json"); }

    // The sign-ins are kept by the SHA-256 of their refresh token, as a real service would: the
    // state folder never holds a token that signs in.
    static std::string token_digest(const std::string& token) { return sha256_hex(token); }

    // The sign-ins of earlier runs; a file that does not read is no sign-ins.
    void load_sign_ins() {
        auto text = platform::read_file(sign_ins_path());
        if (!text) return;
        json file = json::parse(*text, nullptr, false);
        if (!file.is_object() || !file.contains("sign_ins") || !file["sign_ins"].is_array()) return;
        // Collected in a local map first, so refresh_tokens_ takes over either the whole file or
        // nothing. One entry with a missing member drops them all.
        std::map<std::string, RefreshGrant> grants;
        for (const json& entry : file["sign_ins"]) {
            const std::string* digest = string_member(entry, "token_sha256");
            const std::string* account = string_member(entry, "account_id");
            const std::string* device = string_member(entry, "device_id");
            if (!digest || !account || !device) return;
            grants[*digest] = RefreshGrant{*account, *device};
        }
        refresh_tokens_ = std::move(grants);
    }

    // Written whole after each change, under the lock of the handlers.
    void save_sign_ins() {
        json list = json::array();
        for (const auto& [digest, grant] : refresh_tokens_) {
            list.push_back(
                {{"token_sha256", digest}, {"account_id", grant.account_id}, {"device_id", grant.device_id}});
        }
        auto written =
            platform::write_file_atomic(sign_ins_path(), json{{"sign_ins", list}}.dump(2), {.owner_only = true});
        // A failed write is reported on stderr and the request goes on, because the map in memory
        // is still right. The file then lags behind until a later save succeeds.
        if (!written) std::fprintf(stderr, "%s: %s\n", sign_ins_path().c_str(), written.error().text().c_str());
    }

    static void serve_file(const httplib::Request& req, httplib::Response& res, ServiceState& state,
                           const std::string& path, const char* type) {
        auto status = parse_number(req.has_param("status") ? req.get_param_value("status") : "200", 200, 599);
        auto pause = parse_number(req.has_param("pause_ms") ? req.get_param_value("pause_ms") : "0", 0, 60000);
        if (!status || !pause) return send_error(res, 400, "bad_test_switch", "status or pause_ms");
        // A status other than 200 ends here with an empty message, before the file is touched.
        if (*status != 200) return send_error(res, static_cast<int>(*status), "test_status", "");
        std::error_code ec;
        auto size = std::filesystem::file_size(path, ec);
        if (ec) return send_error(res, 500, "read_failed", ec.message());
        bool damaged = req.get_param_value("damaged") == "1";
        auto wait = std::chrono::milliseconds(*pause);
        // The provider below runs after this function has returned and must be copyable, which a
        // stream is not; the shared pointer keeps the file open until the provider is gone.
        auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
        if (!*file) return send_error(res, 500, "read_failed", path + ": cannot be opened");
        // 64 KiB when a pause is asked for, else 1 MiB. The package is read piece by piece, so
        // memory use does not grow with its size.
        std::size_t piece = *pause > 0 ? 64 * 1024 : 1 << 20;
        res.set_content_provider(
            size, type, [file, piece, wait, damaged, size, &state](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // No wait before the byte at offset 0. A file of 300 KiB with a pause of 50 ms
                // goes out in 5 pieces with 4 waits, about 200 ms. pause() gives false when the
                // wait is broken off, and returning false ends the transfer.
                if (wait.count() > 0 && offset > 0 && !state.pause(wait)) return false;
                std::string data(std::min(piece, length), '\0');
                // The offset counts from the start of the file, so seeking each time also serves
                // requests for a range.
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(data.data(), static_cast<std::streamsize>(data.size()));
                // The length has been announced already, so a file that turns out shorter ends the
                // transfer instead of sending filler.
                if (file->gcount() != static_cast<std::streamsize>(data.size())) return false;
                std::size_t middle = size / 2;
                // The byte is chosen by its place in the file and not by the piece: in a file of
                // 10 bytes it is the one at index 5. A download resumed in parts therefore gets
                // the same damage, and the XOR with a non-zero value is sure to change it.
                if (damaged && middle >= offset && middle < offset + data.size()) data[middle - offset] ^= 0x5A;
                return sink.write(data.data(), data.size());
            });
    }

    // The launcher installer of the newer release: made once in the state folder.
    std::optional<std::string> launcher_installer(std::string& error) {
        std::string folder = platform::join_path(state_dir_, "launcher");
        std::string path = platform::join_path(folder, std::string("quillmarsh-launcher-") + NEWER_LAUNCHER + ".exe");
        // Two requests at once would otherwise both make the file, each with other random bytes,
        // and a digest taken from the first would not fit the second.
        std::lock_guard lock(installer_mutex_);
        if (platform::is_regular_file(path)) return path;
        (void)platform::create_directories(folder);
        std::string content = "Quillmarsh Launcher installer " + std::string(NEWER_LAUNCHER) + " (sample)\n";
        // The noise brings the file to a little over 256 KiB. It differs between state folders,
        // but stays the same within one because an existing file is returned above.
        std::vector<std::uint8_t> noise(256 * 1024);
        platform::secure_random(noise);
        content.append(noise.begin(), noise.end());
        if (auto written = platform::write_file_atomic(path, content); !written) {
            error = path + ": " + written.error().text();
            return std::nullopt;
        }
        return path;
    }

    // "http://<Host>" of the request, for links that work whatever the launcher's own origin.
    static std::string request_origin(const httplib::Request& req) {
        std::string host = req.get_header_value("Host");
        // Without a Host header the result is empty, so a link built on it starts with "/" and is
        // relative to the service.
        return host.empty() ? "" : "http://" + host;
    }

    // The switches of a download link.
    static std::string download_query(const Faults& f) {
        std::string q;
        // The first item gets "?" and later ones "&", as in "?status=503&pause_ms=50". The items
        // are numbers and fixed words, so nothing needs escaping.
        auto add = [&](const std::string& item) { q += (q.empty() ? "?" : "&") + item; };
        if (f.package_status) add("status=" + std::to_string(*f.package_status));
        if (f.faults.count("damaged_package")) add("damaged=1");
        // Without a package_pause_ms the pause is 50 ms. The number alone does nothing; the
        // slow_package switch has to be set.
        if (f.faults.count("slow_package")) add("pause_ms=" + std::to_string(f.package_pause_ms ? f.package_pause_ms : 50));
        if (f.faults.count("zip_slip")) add("variant=zip_slip");
        if (f.faults.count("no_exe")) add("variant=no_exe");
        return q;
    }

    // The size, digest, signature and certificate of a release as the list gives them, with the
    // list's switches applied.
    json release_fields(const std::string& id, const std::string& version, const FileFacts& facts, const Faults& f) {
        // Both callers hold mutex_ here.
        const CertifiedSigner& signer = keys_->release_signer(id);
        std::string sha = facts.sha256;
        std::uint64_t size = facts.size;
        // Signed over the true values before the switches change them. With wrong_size or
        // wrong_digest, the listed value therefore disagrees with both the file and the signature.
        std::string signature = signing::sign_release(signer.key, id, version, "stable", sha, size);
        json cert = signer.key_cert;
        if (f.faults.count("wrong_size")) size += 1;
        if (f.faults.count("wrong_digest")) sha[0] = sha[0] == '0' ? '1' : '0';
        if (f.faults.count("bad_release_signature")) signature[0] = signature[0] == '0' ? '1' : '0';
        if (f.faults.count("other_scope")) {
            // Signs the true facts with another program's key and sends that key's certificate, so
            // the signature fits the certificate but the certificate is for another id. The second
            // name covers the case that the program itself is called "other". This replaces the
            // signature changed by bad_release_signature.
            std::string other = id == "other" ? "another" : "other";
            const CertifiedSigner& wrong = keys_->release_signer(other);
            signature = signing::sign_release(wrong.key, id, version, "stable", facts.sha256, facts.size);
            cert = wrong.key_cert;
        }
        return {{"sha256", sha}, {"size", size}, {"signature", signature}, {"key_cert", cert}};
    }
    std::string packages_dir() const { return platform::join_path(state_dir_, "packages"); }

    // Writes all accounts anew, and expects mutex_ to be held. open() passes the error on; the
    // handlers discard it and keep working from memory.
    std::optional<std::string> save_accounts() {
        json list = json::array();
        for (const auto& a : accounts_) list.push_back(account_to_file(a));
        auto written = platform::write_file_atomic(accounts_path(), json{{"accounts", list}}.dump(2), {.owner_only = true});
        if (!written) return accounts_path() + ": " + written.error().text();
        return std::nullopt;
    }

    // Builds the record without adding it to accounts_. The address is kept as typed, since
    // find_account() lowers both sides when it compares.
    AccountRecord new_account(const std::string& email, const std::string& password) {
        AccountRecord a;
        a.id = "acc-" + random_hex(8);
        a.email = email;
        a.salt = random_hex(16);
        a.hash = password_hash(password, a.salt);
        a.created = current_unix_time();
        return a;
    }

    // The demo account, with a password made for this state folder and written beside it.
    std::optional<std::string> create_demo_account() {
        // Made at random when there is no accounts file yet. The plain password goes to
        // demo-account.txt, while accounts.json gets its hash.
        std::string password = "demo-" + random_hex(6);
        AccountRecord demo = new_account(DEMO_EMAIL, password);
        demo.display_name = "Demo User";
        demo.verified = true;
        demo.country = "DE";
        demo.locale = "en";
        // Everything is accepted in its current version, so the demo account signs in with nothing
        // pending unless an option or a test switch clears this.
        for (const auto& d : LEGAL_DOCUMENTS) demo.accepted[d.id] = d.version;
        accounts_.push_back(std::move(demo));
        std::string path = platform::join_path(state_dir_, "demo-account.txt");
        std::string text = std::string("e-mail: ") + DEMO_EMAIL + "\npassword: " + password + "\n";
        if (auto written = platform::write_file_atomic(path, text, {.owner_only = true}); !written) {
            return path + ": " + written.error().text();
        }
        return std::nullopt;
    }

    // The pointer leads into a vector and becomes invalid when an account is added, so it is not
    // to be kept beyond the caller's lock.
    AccountRecord* find_account(const std::string& email) {
        std::string key = lower_ascii(email);
        for (auto& a : accounts_) {
            if (lower_ascii(a.email) == key) return &a;
        }
        return nullptr;
    }
    AccountRecord* find_account_by_id(const std::string& id) {
        for (auto& a : accounts_) {
            if (a.id == id) return &a;
        }
        return nullptr;
    }

    // Returns nullptr for a missing, unknown or expired token and for an account that is gone; the
    // handlers answer all of these with the same 401.
    AccountRecord* signed_in_account(const httplib::Request& req) {
        auto token = bearer_token(req);
        if (!token) return nullptr;
        auto it = access_tokens_.find(*token);
        if (it == access_tokens_.end()) return nullptr;
        // A token issued at 1000 expires at 4600 and still works in that second; from 4601 on it
        // is refused. Expired entries are removed when they are used, not by a timer.
        if (it->second.expires < current_unix_time()) {
            access_tokens_.erase(it);
            return nullptr;
        }
        return find_account_by_id(it->second.account_id);
    }

    static void unauthorized(httplib::Response& res) {
        send_error(res, 401, "unauthorized", "Sign in again.");
    }

    static void rate_limited(httplib::Response& res, std::int64_t wait) {
        // The wait is in seconds, as Retry-After expects it.
        res.set_header("Retry-After", std::to_string(wait));
        send_error(res, 429, "rate_limited", "Too many tries.");
    }

    static std::map<std::string, std::string> accepted_versions(const json& body) {
        std::map<std::string, std::string> out;
        if (!body.is_object() || !body.contains("accepted") || !body["accepted"].is_array()) return out;
        for (const json& d : body["accepted"]) {
            const std::string* id = string_member(d, "id");
            const std::string* version = string_member(d, "version");
            // An entry without both texts is skipped, and of two entries with the same id the
            // later one counts. A body without a list gives an empty map, which register_account()
            // then refuses as nothing accepted.
            if (id && version) out[*id] = *version;
        }
        return out;
    }

    static json legal_doc_json(const httplib::Request& req, const LegalDocument& d) {
        std::string host = req.get_header_value("Host");
        // Points to the route that legal_page() serves, on the host the client used; without a
        // Host header the url stays empty.
        std::string url = host.empty() ? "" : "http://" + host + "/legal/" + d.id;
        return {{"id", d.id}, {"title", d.title}, {"version", d.version}, {"url", url}, {"required", true}};
    }

    json account_json(const AccountRecord& a) const {
        json pending = json::array();
        for (const auto& d : LEGAL_DOCUMENTS) {
            auto it = a.accepted.find(d.id);
            // A document is pending when it was not accepted or was accepted in another version.
            // An account with terms "3" and privacy "1" gets just the privacy notice listed.
            if (it == a.accepted.end() || it->second != d.version) {
                pending.push_back({{"id", d.id}, {"title", d.title}, {"version", d.version}, {"url", ""}, {"required", true}});
            }
        }
        return {{"id", a.id}, {"email", a.email}, {"display_name", a.display_name}, {"legal_pending", pending}};
    }

    // Expects mutex_ to be held. Earlier sign-ins stay valid, those of the same device too,
    // because a new grant is added beside them.
    json issue_tokens(const AccountRecord& a, const std::string& device_id, std::int64_t now) {
        std::string access = random_hex(32);
        std::string refresh = random_hex(32);
        access_tokens_[access] = AccessGrant{a.id, now + ACCESS_TOKEN_SECS};
        // Stored under the digest, so the answer below is the one place where the client gets the
        // plain refresh token. The save that follows lets the sign-in outlast a restart.
        refresh_tokens_[token_digest(refresh)] = RefreshGrant{a.id, device_id};
        save_sign_ins();
        return {{"access_token", access},
                {"expires_in", ACCESS_TOKEN_SECS},
                {"refresh_token", refresh},
                {"account", account_json(a)}};
    }

    void mail_log(const std::string& line) {
        std::fprintf(stderr, "mail: %s\n", line.c_str());
        std::string path = platform::join_path(state_dir_, "mail.log");
        // Appends by reading the whole log and writing it anew. Both callers hold mutex_, without
        // which two lines written at once could lose one.
        auto old = platform::read_file(path);
        (void)platform::write_file_atomic(path, (old ? *old : std::string()) + line + "\n", {.owner_only = true});
    }

    static std::string extra_file_content() {
        return "Quillmarsh sample brush pack for Morvia.\nTwelve brushes: ink, chalk, sponge and nine more.\n";
    }

    // The digest has a fixed length of 32 bytes, giving 64 hex digits, so the size reported by
    // EVP_Digest is not needed.
    static std::string sha256_hex(const std::string& bytes) {
        std::array<std::uint8_t, 32> digest{};
        unsigned int size = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
        std::string hex;
        append_hex(digest, hex);
        return hex;
    }

    json control_payload(const httplib::Request& req, const Faults& f) {
        bool kill = f.faults.count("kill_switch") > 0;
        // The entry for a service without a newer launcher. It also stays in place when the
        // installer cannot be made or measured, so the document is still sent.
        json launcher = {{"latest", "0.1.3"},
                         {"min", "0.1.0"},
                         {"installer_url", ""},
                         {"sha256", ""},
                         {"signature", ""},
                         {"notes_url", ""},
                         {"size", 0},
                         {"channel", "stable"},
                         {"key_cert", nullptr}};
        // A newer launcher: by switch, or while the state folder holds a file "launcher-update".
        bool newer = f.faults.count("launcher_update") > 0 ||
                     platform::path_exists(platform::join_path(state_dir_, "launcher-update"));
        std::string error;
        auto installer = newer ? launcher_installer(error) : std::nullopt;
        // Measured before the lock is taken, because reading the file can take time.
        auto facts = installer ? digests_.facts(*installer) : std::nullopt;
        if (facts) {
            std::lock_guard lock(mutex_);
            // Replaces the whole object by the four members that release_fields() gives, so the
            // others have to be set again below.
            launcher = release_fields("launcher", NEWER_LAUNCHER, *facts, f);
            launcher["latest"] = NEWER_LAUNCHER;
            launcher["min"] = "0.1.0";
            launcher["installer_url"] = request_origin(req) + "/downloads/launcher/quillmarsh-launcher-" +
                                        NEWER_LAUNCHER + ".exe" + download_query(f);
            launcher["notes_url"] = "";
            launcher["channel"] = "stable";
        }
        return {{"launcher", launcher},
                {"kill_switch", kill},
                {"kill_message", kill ? "Starting programs is paused for maintenance." : ""}};
    }

    // One release per program: the newest "<id>-<version>.zip" of the packages folder (or the one
    // the switches name), signed with that program's release key.
    json apps_payload(const httplib::Request& req, const Faults& f) {
        // Ordered by id, so the list comes out in the same order whatever order the folder is read
        // in.
        std::map<std::string, std::pair<std::string, std::string>> chosen;  // id -> (version, file)
        for (const auto& p : list_packages(packages_dir())) {
            if (!f.program.empty() && p.id != f.program) continue;
            if (!f.version.empty() && p.version != f.version) continue;
            auto it = chosen.find(p.id);
            // Keeps the newest version per program; among equal versions the first one found
            // stays. The filters above run before this, so a named version wins although a newer
            // package exists.
            if (it == chosen.end() || version_less(it->second.first, p.version)) chosen[p.id] = {p.version, p.name};
        }
        json apps = json::array();
        for (const auto& [id, pick] : chosen) {
            const auto& [version, file] = pick;
            std::string path = platform::join_path(packages_dir(), file);
            std::string error;
            if (f.faults.count("zip_slip") || f.faults.count("no_exe")) {
                // The size and digest below are taken from the changed package, and the link
                // carries the same variant, so the two agree and the content of the archive is
                // what a client has to refuse. With both switches set, zip_slip wins.
                auto variant = package_variant(packages_dir(), file, f.faults.count("zip_slip") ? "zip_slip" : "no_exe", error);
                // A program whose package cannot be made or measured is left out, and the rest of
                // the list still goes out.
                if (!variant) continue;
                path = *variant;
            }
            auto facts = digests_.facts(path);
            if (!facts) continue;
            // Taken per program and only after the file has been measured, so other requests do
            // not wait for the hashing.
            std::lock_guard lock(mutex_);
            json package = release_fields(id, version, *facts, f);
            package["url"] = request_origin(req) + "/downloads/packages/" + file + download_query(f);
            apps.push_back({{"id", id},
                            {"name", id == "morvia" ? "Morvia" : id},
                            {"latest", version},
                            {"min_supported", ""},
                            {"notes_url", ""},
                            {"channel", "stable"},
                            {"package", package}});
        }
        return {{"apps", apps}};
    }

    // Compares number by number, not as text: "0.1.9" is less than "0.1.10" because 9 < 10. A
    // shorter version is less than a longer one that starts with it, so "1.2" comes before
    // "1.2.0".
    static bool version_less(const std::string& a, const std::string& b) {
        auto parts = [](const std::string& v) {
            std::vector<long> out;
            std::size_t start = 0;
            // The "<=" keeps an empty last piece: "1." gives 1 and 0, and an empty text gives a
            // single 0.
            while (start <= v.size()) {
                std::size_t dot = v.find('.', start);
                std::string piece = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
                // Reads leading digits and ignores the rest, so "2-beta" counts as 2 and a piece
                // without digits as 0.
                out.push_back(std::strtol(piece.c_str(), nullptr, 10));
                if (dot == std::string::npos) break;
                start = dot + 1;
            }
            return out;
        };
        return parts(a) < parts(b);
    }

    static json messages_payload(const httplib::Request& req) {
        bool german = req.get_param_value("lang") == "de";
        json message = {{"id", "welcome-1"},
                        {"level", "info"},
                        {"title", german ? "Willkommen beim Quillmarsh Launcher" : "Welcome to the Quillmarsh Launcher"},
                        {"body", german ? "Dieser Dienst läuft auf deinem Rechner und dient zum Ausprobieren."
                                        : "This service runs on your computer for trying things out."},
                        {"url", ""},
                        {"from", 0},
                        {"until", 0}};
        return {{"messages", json::array({message})}};
    }

    std::string state_dir_;
    // Empty until open() has loaded or created the keys; the signing code dereferences it without
    // asking.
    std::optional<ServiceKeys> keys_;
    // Guards the accounts, the tokens, the service-wide switches and both limiters, and is held
    // while signers are used.
    std::mutex mutex_;
    std::vector<AccountRecord> accounts_;
    // Keyed by the plain token and kept in memory only. After a restart clients have to use their
    // refresh token, which is on disk as a digest.
    std::map<std::string, AccessGrant> access_tokens_;
    std::map<std::string, RefreshGrant> refresh_tokens_;  // by token_digest
    // Token of the confirmation link to account id. It is not saved, so links from an earlier run
    // no longer work.
    std::map<std::string, std::string> verify_tokens_;
    std::map<std::string, Faults> global_faults_;
    DigestCache digests_;
    // Separate from mutex_, so writing the installer does not hold up logins. It is taken while
    // mutex_ is free.
    std::mutex installer_mutex_;
    RateLimit login_limit_{LOGIN_TRIES, LOGIN_WINDOW_SECS};
    RateLimit reset_limit_{RESET_TRIES, RESET_WINDOW_SECS};
};

std::optional<std::string> open_api_backend(const ApiOptions& options, std::shared_ptr<ApiBackend>& out) {
    auto backend = std::make_shared<ApiBackend>(options.state_dir);
    if (auto error = backend->open(options)) return error;
    // Set on success only; after an error the caller's pointer is unchanged.
    out = std::move(backend);
    return std::nullopt;
}

std::string api_root_public_key(const ApiBackend& backend) { return backend.root_public_key(); }

// The handlers hold the shared pointer by value, so the backend lives as long as the routes are
// registered with the server.
std::vector<Route> api_routes(std::shared_ptr<ApiBackend> backend) {
    using Handler = void (ApiBackend::*)(const httplib::Request&, httplib::Response&);
    // An API route: its service-wide and per-request switches first, then the handler.
    auto api = [backend](std::string kind, Handler handler) {
        return [backend, kind, handler](const httplib::Request& req, httplib::Response& res, ServiceState& state) {
            auto f = backend->faults_for(kind, req, res);
            // faults_for() has already written the 400 answer.
            if (!f) return;
            // False means that the wait was broken off because the service is stopping, so the
            // handler is not run any more.
            if (f->delay_ms > 0 && !state.pause(std::chrono::milliseconds(f->delay_ms))) return;
            // Comes after the delay, so delay_ms and status together give a late error, as from an
            // overloaded server.
            if (f->status) return send_error(res, *f->status, "test_status", "");
            ((*backend).*handler)(req, res);
        };
    };
    auto doc = [backend](std::string kind) {
        return [backend, kind](const httplib::Request& req, httplib::Response& res, ServiceState& state) {
            auto f = backend->faults_for(kind, req, res);
            if (!f) return;
            if (f->delay_ms > 0 && !state.pause(std::chrono::milliseconds(f->delay_ms))) return;
            if (f->status) return send_error(res, *f->status, "test_status", "");
            // Documents get the switches passed on, because most of them change the content or the
            // signature instead of the status.
            backend->document(kind, req, res, *f);
        };
    };
    // Routes without service-wide switches. Those that change the switches are among them, so they
    // can still be reached when a kind is set to fail.
    auto plain = [backend](Handler handler) {
        return [backend, handler](const httplib::Request& req, httplib::Response& res, ServiceState&) {
            ((*backend).*handler)(req, res);
        };
    };
    // The captured names allow letters, digits, dots, underscores and hyphens but no slash, so a
    // name cannot span several parts of the path.
    return {
        {"GET", "/api/v1/legal", api("legal", &ApiBackend::legal)},
        {"POST", "/api/v1/auth/login", api("login", &ApiBackend::login)},
        {"POST", "/api/v1/auth/refresh", api("refresh", &ApiBackend::refresh)},
        {"POST", "/api/v1/auth/logout", api("logout", &ApiBackend::logout)},
        {"POST", "/api/v1/auth/forgot", api("forgot", &ApiBackend::forgot)},
        {"POST", "/api/v1/auth/register", api("register", &ApiBackend::register_account)},
        {"POST", "/api/v1/legal/accept", api("accept", &ApiBackend::accept)},
        {"GET", "/api/v1/launcher/control", doc("control")},
        {"GET", "/api/v1/apps", doc("apps")},
        {"GET", "/api/v1/launcher/messages", doc("messages")},
        {"GET", "/api/v1/apps/([A-Za-z0-9._-]+)/extras", api("extras", &ApiBackend::extras)},
        {"GET", "/api/v1/account/export", api("export", &ApiBackend::account_export)},
        {"GET", "/downloads/extras/([A-Za-z0-9._-]+)", plain(&ApiBackend::extra_download)},
        {"GET", "/downloads/packages/([A-Za-z0-9._-]+)",
         [backend](const httplib::Request& req, httplib::Response& res, ServiceState& state) {
             backend->package_download(req, res, state);
         }},
        {"GET", "/downloads/launcher/quillmarsh-launcher-0\\.1\\.10\\.exe",
         [backend](const httplib::Request& req, httplib::Response& res, ServiceState& state) {
             // The pattern above spells out the release, so it has to change together with
             // NEWER_LAUNCHER; otherwise the installer_url of the control document would lead to
             // the 404 route.
             backend->installer_download(req, res, state);
         }},
        {"POST", "/_test/package", plain(&ApiBackend::test_package)},
        {"GET", "/legal/([a-z]+)", plain(&ApiBackend::legal_page)},
        {"GET", "/verify", plain(&ApiBackend::verify_link)},
        {"GET", "/_test/root_key",
         [backend](const httplib::Request&, httplib::Response& res, ServiceState&) { backend->root_key(res); }},
        {"POST", "/_test/verify", plain(&ApiBackend::test_verify)},
        {"POST", "/_test/pending_terms", plain(&ApiBackend::test_pending_terms)},
        {"POST", "/_test/faults", plain(&ApiBackend::set_global_faults)},
    };
}

}  // namespace quillmarsh::service
