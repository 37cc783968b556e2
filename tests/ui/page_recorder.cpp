/*
 * Swaps the shared page service functions for lambdas that write each call into lists, so a test
 * can click through a page and then read what it would have started. No result is ever sent back,
 * so a page that went busy stays so until the test steps in.
 */
#include "page_recorder.hpp"

namespace quillmarsh::test {

// The old services are copied before the body overwrites them, and the destructor puts them back.
// The lambdas hold this, so they must not be called after the recorder is gone.
RecordedPages::RecordedPages() : saved_(page_services()) {
    auto& s = page_services();
    s.register_account = [this](RegistrationForm form, ResultSender) {
        started.push_back("register");
        forms.push_back(std::move(form));
    };
    s.accept_terms = [this](std::string token, std::vector<DocVersion> docs, ResultSender) {
        started.push_back("accept_terms " + token);
        accepted.push_back(std::move(docs));
    };
    s.sign_out = [this](std::string access, std::string refresh) {
        started.push_back("sign_out " + access + "|" + refresh);
    };
    s.export_data = [this](const ResultSender&, std::string token) { started.push_back("export " + token); };
    s.install = [this](InstallJob job) {
        // The line is built before the job is moved into the list.
        started.push_back("install " + job.release.id + " " + job.release.latest);
        installs.push_back(std::move(job));
    };
    s.extra_download = [this](ExtraDownloadJob job) {
        started.push_back("extra " + job.file);
        extras.push_back(std::move(job));
    };
    s.launcher_update = [this](LauncherRelease release) { started.push_back("launcher_update " + release.latest); };
    s.open_link = [this](std::string url) { links.push_back(std::move(url)); };
    s.open_mail_link = [this](std::string link) { mail_links.push_back(std::move(link)); };
    s.choose_file = [this](std::string title, std::string filter, std::string extension) {
        started.push_back("dialog");
        dialog_calls.push_back(title + "|" + filter + "|" + extension);
        // The answer is read at the time of the call, so a test sets it before the click.
        return dialog_answer;
    };
}

RecordedPages::~RecordedPages() { page_services() = saved_; }

}  // namespace quillmarsh::test
