#include "platform/protect.hpp"

#include <windows.h>
#include <wincrypt.h>

namespace quillmarsh::platform {

namespace {

// Both calls run without a description or entropy, in the user scope, and never show a prompt
// (CRYPTPROTECT_UI_FORBIDDEN): the launcher may run with nobody to answer it.
// `wipe`: the output is plaintext, cleared before its memory goes back to the system.
template <class Call>
std::optional<std::string> run_blob_call(std::string_view input, bool wipe, Call call) {
    DATA_BLOB in{};
    in.cbData = static_cast<DWORD>(input.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(input.data()));
    DATA_BLOB out{};
    if (!call(&in, &out)) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    if (wipe) SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace

std::optional<std::string> protect_user_data(std::string_view plain) {
    if (plain.size() > 0xFFFFFFFFu) return std::nullopt;
    auto blob = run_blob_call(plain, false, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                out) != FALSE;
    });
    if (blob && blob->empty()) return std::nullopt;
    return blob;
}

std::optional<std::string> unprotect_user_data(std::string_view blob) {
    if (blob.size() > 0xFFFFFFFFu) return std::nullopt;
    return run_blob_call(blob, true, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                  out) != FALSE;
    });
}

}  // namespace quillmarsh::platform
