// Host: the service runs inside the test process on a free port, from the first test that needs
// it to the end of the run.
#include <gtest/gtest.h>

#include <memory>

#include "account_service.hpp"
#include "service_access.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::test {

namespace {

struct RunningService {
    TempDir state;
    std::unique_ptr<service::AccountService> service;
    std::string origin;
};

RunningService*& running() {
    static RunningService* instance = nullptr;
    return instance;
}

class StopService : public ::testing::Environment {
public:
    void TearDown() override {
        delete running();
        running() = nullptr;
    }
};

const auto* const stop_service = ::testing::AddGlobalTestEnvironment(new StopService);

}  // namespace

std::string service_origin() {
    static std::string failure;
    if (!running() && failure.empty()) {
        auto run = std::make_unique<RunningService>();
        run->service = std::make_unique<service::AccountService>(service::ServiceOptions{run->state.file("state")});
        if (auto error = run->service->start()) {
            failure = *error;
        } else {
            run->origin = run->service->origin();
            running() = run.release();
        }
    }
    if (!running()) {
        ADD_FAILURE() << "the account service did not start: " << failure;
        return {};
    }
    return running()->origin;
}

}  // namespace quillmarsh::test
