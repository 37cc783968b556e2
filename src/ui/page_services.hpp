#pragma once
// Where the forms and the main page start their workers and jobs and reach the system (links,
// the mail program, the file dialog). The launcher keeps the defaults; tests replace them to see
// what would start and to answer in place of the dialog.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/extra_download.hpp"
#include "install/package_install.hpp"
#include "server/endpoints.hpp"
#include "server/records.hpp"
#include "server/workers.hpp"

namespace quillmarsh {

struct PageServices {
    std::function<void(RegistrationForm, ResultSender)> register_account;
    std::function<void(std::string access_token, std::vector<DocVersion>, ResultSender)> accept_terms;
    std::function<void(std::string access_token, std::string refresh_token)> sign_out;
    std::function<void(const ResultSender&, std::string access_token)> export_data;
    std::function<void(InstallJob)> install;
    std::function<void(ExtraDownloadJob)> extra_download;
    // The launcher-update job: it gets no sender and reports through its status line.
    std::function<void(LauncherRelease)> launcher_update;
    // Hands a link to the system's handler; the page has checked it.
    std::function<void(std::string url)> open_link;
    std::function<void(std::string link)> open_mail_link;
    // The system's dialog for one existing file: title, filter name, extension.
    std::function<std::optional<std::string>(std::string title, std::string filter, std::string extension)>
        choose_file;
};

// The services in use (GUI thread only).
PageServices& page_services();
// The real ones: detached worker threads and the platform's handlers.
PageServices default_page_services();

}  // namespace quillmarsh

namespace quillmarsh {

// Hands a link from the service to the system only when it is a web address (http or https, in
// any case); anything else is dropped, since a file: link or a program path could start a program.
void open_service_link(const std::string& url);

}  // namespace quillmarsh
