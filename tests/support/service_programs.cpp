/*
 * Gives a test its own program on the local account service and reads back what the service offers
 * and what lands on disk. The constructor points the launcher's folder variables into a temporary
 * folder and draws a random id, which the other methods build their queries and paths from. A test
 * publishes a version first, then asks for its release through the signed documents. The path
 * helpers look at the folders under the overridden environment, so they are meaningful only while
 * the object lives.
 */
#include "support/service_programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "full_service.hpp"
#include "http/http.hpp"
#include "install/install_tree.hpp"
#include "install/package_install.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "server/trust.hpp"
#include "service_access.hpp"
#include "text/hex.hpp"

namespace quillmarsh::test {

ServicePrograms::ServicePrograms() {
    // The header declares dir before env, so on destruction the variables are restored before the
    // folder is removed.
    env.set("LOCALAPPDATA", dir.file("local"));
    env.set("APPDATA", dir.file("roaming"));
    env.set("USERPROFILE", dir.file("profile"));
    std::uint8_t salt[5];
    platform::secure_random(salt);
    // Five random bytes give an id of "t" and ten hex digits, which can go into queries without
    // url_encode.
    id = cat({"t", encode_hex(salt)});
    target = service_api_target();
}

void ServicePrograms::publish(const std::string& version, std::uint64_t filler) const {
    std::string query = cat({"/_test/package?id=", id, "&version=", url_encode(version), "&exe=",
                             url_encode(QM_MORVIA_APP_EXE), "&filler=", std::to_string(filler)});
    // ASSERT leaves only this method on failure; the calling test runs on, marked as failed.
    ASSERT_TRUE(post_test_route(query)) << query;
}

AppRelease ServicePrograms::release(const std::string& version, const std::string& switches) const {
    std::string path = cat({"/apps?program=", id});
    if (!version.empty()) path += cat({"&version=", url_encode(version)});
    // The switches are appended unencoded, so one text can carry several joined with "&". With
    // "1.4.2" and "fault=wrong_size" the query ends in "&version=1.4.2&fault=wrong_size".
    if (!switches.empty()) path += cat({"&", switches});
    auto doc = fetch_signed_document(target, "apps", path, std::nullopt);
    EXPECT_TRUE(doc.has_value()) << path;
    // Failures are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; the caller then gets a default release.
    if (!doc) return {};
    auto list = app_release_list_from_array((*doc)["apps"]);
    EXPECT_TRUE(list.has_value() && list->size() == 1) << path;
    if (!list || list->empty()) return {};
    return list->front();
}

LauncherRelease ServicePrograms::launcher_release(const std::string& switches) const {
    auto doc = fetch_signed_document(target, "control", cat({"/launcher/control?", switches}), std::nullopt);
    EXPECT_TRUE(doc.has_value()) << switches;
    if (!doc) return {};
    auto control = control_from_value(*doc);
    EXPECT_TRUE(control.has_value());
    return control ? control->launcher : LauncherRelease{};
}

std::string ServicePrograms::program_folder() const { return platform::join_path(apps_folder(), id); }

std::string ServicePrograms::partial_path(const std::string& version) const {
    return platform::join_path(local_downloads_folder(), cat({id, "-", version, ".zip.part"}));
}

std::string ServicePrograms::current() const { return read_text(platform::join_path(program_folder(), "current.txt")); }

std::vector<std::string> ServicePrograms::folders() const {
    std::vector<std::string> out;
    auto names = platform::list_directory(program_folder());
    // A program folder that cannot be listed counts as empty.
    for (const auto& name : names ? *names : std::vector<std::string>{}) {
        if (platform::is_directory(platform::join_path(program_folder(), name))) out.push_back(name);
    }
    // The order is that of text, not of versions: "1.10.0" comes before "1.9.0".
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quillmarsh::test
