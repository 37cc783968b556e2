/*
 * Fills a table of functions with the real workers and platform handlers, and hands out the one
 * shared table that the pages call through. The jobs are moved into worker threads, so the click
 * that starts one does not wait for it. Links from the service take one more step:
 * open_service_link checks the address before the table's link function sees it.
 */
#include "ui/page_services.hpp"

#include "install/launcher_update.hpp"
#include "platform/file_dialog.hpp"
#include "platform/links.hpp"

namespace quillmarsh {

PageServices default_page_services() {
    PageServices s;
    // The inner lambda is mutable because captured values are const otherwise, and std::move on a
    // const form would copy it instead of moving it. The same holds for the tokens and jobs below.
    s.register_account = [](RegistrationForm form, ResultSender tx) {
        start_worker([form = std::move(form), tx]() mutable { register_worker(std::move(form), tx); });
    };
    s.accept_terms = [](std::string token, std::vector<DocVersion> accepted, ResultSender tx) {
        start_worker([token = std::move(token), accepted = std::move(accepted), tx]() mutable {
            accept_terms_worker(std::move(token), std::move(accepted), tx);
        });
    };
    s.sign_out = [](std::string access_token, std::string refresh_token) {
        start_worker([access = std::move(access_token), refresh = std::move(refresh_token)]() mutable {
            sign_out_worker(std::move(access), std::move(refresh));
        });
    };
    s.export_data = [](const ResultSender& tx, std::string token) { start_export_worker(tx, std::move(token)); };
    s.install = [](InstallJob job) {
        start_worker([job = std::move(job)]() mutable { install_worker(std::move(job)); });
    };
    s.extra_download = [](ExtraDownloadJob job) {
        start_worker([job = std::move(job)]() mutable { extra_download_worker(std::move(job)); });
    };
    s.launcher_update = [](LauncherRelease release) {
        start_worker([release = std::move(release)]() mutable { launcher_update_worker(std::move(release)); });
    };
    s.open_link = [](std::string url) { (void)platform::open_link(url); };
    s.open_mail_link = [](std::string link) { (void)platform::open_mail_link(link); };
    s.choose_file = [](std::string title, std::string filter, std::string extension) {
        return platform::choose_existing_file(title, filter, extension);
    };
    return s;
}

// Built on the first call and then kept. Callers get a reference, so a function replaced through
// it stays replaced for later calls.
PageServices& page_services() {
    static PageServices services = default_page_services();
    return services;
}

}  // namespace quillmarsh

namespace quillmarsh {

void open_service_link(const std::string& url) {
    if (platform::is_openable_link(url)) page_services().open_link(url);
}

}  // namespace quillmarsh
