/*
 * Chooses one run mode from the command line and returns its exit code. Each mode has a small
 * wrapper that supplies the output functions where they are needed and calls the code that does
 * the work. Without a mode option the launcher itself runs.
 */
#include "main/launcher_main.hpp"

#include <algorithm>

#include "install/install_tree.hpp"
#include "main/client_runs.hpp"
#include "main/icon.hpp"
#include "main/window_options.hpp"
#include "platform/system.hpp"
#include "signer/dev_key_options.hpp"

namespace quillmarsh {

namespace {

// Compares whole arguments, so "--start=x" does not count as "--start".
bool has_option(const std::vector<std::string>& args, const char* option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

int run_start_option(const std::vector<std::string>& args) {
    return run_start_client(args, {platform::write_standard_output, platform::write_standard_error});
}
int run_provision_dev() {
    provision_dev_key_option({platform::write_standard_output, platform::write_standard_error});
    return 0;
}
int run_quit() { return run_quit_client(); }
int run_public() {
    public_key_option({platform::write_standard_output, platform::write_standard_error});
    return 0;
}

int run_make_ico() {
    write_icon_file();
    return 0;
}

int run_launcher(bool tray) { return run_launcher_instance(tray); }

}  // namespace

int launcher_main(const std::vector<std::string>& args) {
    // Runs before the choice of mode, so the short client runs write these files too.
    write_launcher_path_files();
    // The first option of this order found anywhere on the command line wins.
    if (has_option(args, "--start")) return run_start_option(args);
    // Reached only without --start: a line with both --quit and --start has already gone to the
    // start client.
    if (has_option(args, "--provision-dev")) return run_provision_dev();
    if (has_option(args, "--quit")) return run_quit();
    if (has_option(args, "--public")) return run_public();
    if (has_option(args, "--make-ico")) return run_make_ico();
    // --tray has an effect only here, when no mode option was given.
    return run_launcher(has_option(args, "--tray"));
}

}  // namespace quillmarsh
