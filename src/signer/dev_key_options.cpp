/*
 * Carries out two options on the developer key. Provisioning resolves the path, tries the file
 * there and creates a key only when that read gives neither an error nor a pair; the other option
 * only reads.
 */
#include "signer/dev_key_options.hpp"

#include <string>

#include "signer/dev_key.hpp"

namespace quillmarsh {

namespace {

void report_error(const OutputSinks& sinks, const std::string& text) {
    sinks.standard_error("error: " + text + "\n");
}

}  // namespace

void provision_dev_key_option(const OutputSinks& sinks) {
    auto path = resolve_dev_key_path();
    if (!path) {
        report_error(sinks, "no APPDATA folder");
        return;
    }
    // A key file that exists but cannot be read is reported, never replaced by a new key.
    auto existing = read_dev_key_file(*path);
    if (!existing) {
        report_error(sinks, existing.error().text());
        return;
    }
    // The outer result tells of an I/O error, the inner optional whether a pair was found.
    if (*existing) {
        sinks.standard_output((*existing)->public_key_hex() + "\n");
        return;
    }
    auto created = create_dev_key(*path);
    if (!created) {
        report_error(sinks, created.error());
        return;
    }
    sinks.standard_output(created->public_key_hex() + "\n");
}

// load_dev_key turns each failure into none, so nothing goes to the error sink here.
void public_key_option(const OutputSinks& sinks) {
    auto pair = load_dev_key();
    sinks.standard_output(pair ? pair->public_key_hex() + "\n" : std::string("\n"));
}

}  // namespace quillmarsh
