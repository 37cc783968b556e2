#pragma once
// A launcher environment in a temporary folder talking to the local account service, with
// programs the service packages from the sample program under ids of their own, so tests that
// share one service never meet each other's packages.
#include <optional>
#include <string>
#include <vector>

#include "server/records.hpp"
#include "server/service_target.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::test {

class ServicePrograms {
public:
    ServicePrograms();

    // Makes the service offer the sample program as `id` at `version`, with `filler` incompressible
    // bytes besides it.
    void publish(const std::string& version, std::uint64_t filler = 0) const;
    // The release the service lists for this program, read from the signed list with the switches
    // (a query such as "fault=wrong_size"); the version given, or the newest.
    AppRelease release(const std::string& version = "", const std::string& switches = "") const;
    // The control document's launcher release with the switches.
    LauncherRelease launcher_release(const std::string& switches) const;

    std::string program_folder() const;
    std::string partial_path(const std::string& version) const;
    std::string current() const;  // current.txt's bytes, "" when missing
    std::vector<std::string> folders() const;  // folders of the program folder, sorted

    TempDir dir;
    EnvGuard env;
    std::string id;
    ServiceTarget target;
};

}  // namespace quillmarsh::test
