#pragma once
// Replaces the page services (workers, jobs, links, mail, file dialog) with recorders for its
// lifetime.
#include <optional>
#include <string>
#include <vector>

#include "ui/page_services.hpp"

namespace quillmarsh::test {

class RecordedPages {
public:
    RecordedPages();
    ~RecordedPages();
    RecordedPages(const RecordedPages&) = delete;
    RecordedPages& operator=(const RecordedPages&) = delete;

    // "register", "accept_terms <token>", "sign_out <access>|<refresh>", "export <token>",
    // "install <id> <version>", "extra <file>", "launcher_update <latest>", "dialog", in order.
    std::vector<std::string> started;
    std::vector<RegistrationForm> forms;
    std::vector<std::vector<DocVersion>> accepted;
    std::vector<InstallJob> installs;
    std::vector<ExtraDownloadJob> extras;
    std::vector<std::string> links;       // web links handed to the system
    std::vector<std::string> mail_links;  // mailto: links handed to the system
    // What the file dialog answers (none: cancelled), and the title, filter and extension it got.
    std::optional<std::string> dialog_answer;
    std::vector<std::string> dialog_calls;

private:
    PageServices saved_;
};

}  // namespace quillmarsh::test
