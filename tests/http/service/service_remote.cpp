// Windows: the host runs the service for the whole test run (a CTest fixture) and hands its
// address over as QM_TEST_SERVICE ("127.0.0.1:PORT") or as the file named by QM_TEST_SERVICE_FILE.
#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "service_access.hpp"

namespace quillmarsh::test {

std::string service_origin() {
    static const std::string address = [] {
        std::string text = platform::get_env("QM_TEST_SERVICE").value_or("");
        if (text.empty()) {
            if (auto file = platform::get_env("QM_TEST_SERVICE_FILE")) {
                if (auto content = platform::read_file(*file)) text = *content;
            }
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return text;
    }();
    if (address.empty()) {
        ADD_FAILURE() << "no account service: set QM_TEST_SERVICE or QM_TEST_SERVICE_FILE";
        return {};
    }
    return "http://" + address;
}

}  // namespace quillmarsh::test
