// The window's screens drawing API records made from the input: the terms' documents, the
// account, the releases, extras, messages, the control document and the status texts. Each
// screen runs a few frames through the headless harness of the UI tests, with ImGui's checks on.
// Property: no failed check, and every outside text that a screen shows reaches the toolkit
// whole (the harness records what the kit hands on).
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz_support.hpp"
#include "harness.hpp"
#include "install/catalogue.hpp"
#include "install/launcher_update.hpp"
#include "lang/lang.hpp"
#include "page_recorder.hpp"
#include "server/session.hpp"
#include "server/starts_blocked.hpp"
#include "text/unicode_text.hpp"
#include "ui/message_cards.hpp"

// A failed check of ImGui ends the run with its text, so the fuzzer keeps the input.
void quillmarsh::ui::imgui_check_failed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "ImGui check failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}

namespace {

using namespace quillmarsh;

// Texts of the service are UTF-8 (the JSON reader takes nothing else), of any length and content.
std::string text(FuzzedDataProvider& in) { return utf8_lossy(in.ConsumeRandomLengthString(4096)); }

// Picks times near the edges where a message starts or ends: 0, exactly now, up to 1000 either
// side of now, or any 64-bit value. The subtraction is unsigned, so now must be at least 1000; a
// smaller value would wrap and turn the range upside down.
std::uint64_t time_value(FuzzedDataProvider& in, std::uint64_t now) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return 0;
        case 1: return now;
        case 2: return in.ConsumeIntegralInRange<std::uint64_t>(now - 1000, now + 1000);
        default: return in.ConsumeIntegral<std::uint64_t>();
    }
}

// What one input decides: the app with its core, plus three values that the screens read from
// process-wide state. The target puts those three in place again before each screen.
struct World {
    LauncherApp app = test::make_test_app();
    std::optional<Session> session;
    std::optional<std::string> starts_blocked;
    std::string update_status;
};

// Builds the world by drawing values in a fixed order, so adding, dropping or moving a draw
// changes what every saved input means. An input that runs out still gives a whole world, since
// the provider then returns false, the lowest value of a range, or an empty text.
World read_world(FuzzedDataProvider& in, std::uint64_t now) {
    World w;
    AppCore& core = w.app.core;
    Legal legal;
    legal.min_age = in.ConsumeIntegral<std::uint32_t>();
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        LegalDoc doc;
        doc.id = in.ConsumeBool() ? "privacy" : text(in);
        doc.title = text(in);
        doc.version = text(in);
        doc.url = text(in);
        doc.required = in.ConsumeBool();
        legal.documents.push_back(doc);
        // The copy for the legal record is taken above, before the move empties doc. The pending
        // rows are filled even when core.legal stays unset below, so the screens also meet rows
        // without a legal record.
        core.pending_docs.push_back({std::move(doc), in.ConsumeBool()});
    }
    if (in.ConsumeBool()) core.legal = std::move(legal);
    if (in.ConsumeBool()) {
        Account account;
        account.id = text(in);
        account.email = text(in);
        account.display_name = text(in);
        w.session = Session{"refresh", "access", std::move(account), now};
    }
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) {
        AppRelease release;
        // Random text would hardly ever hit the id that check_main looks for, so half of the draws
        // give it outright. Two releases may both carry it.
        release.id = in.ConsumeBool() ? "morvia" : text(in);
        release.name = text(in);
        release.latest = text(in);
        release.notes_url = text(in);
        core.releases.push_back(std::move(release));
    }
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        Extra extra;
        extra.id = text(in);
        extra.name = text(in);
        extra.description = text(in);
        extra.version = text(in);
        extra.file = text(in);
        core.extras.push_back(std::move(extra));
    }
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        Message m;
        m.id = text(in);
        m.level = in.PickValueInArray({"info", "warning", "critical", ""});
        m.title = text(in);
        m.body = text(in);
        m.url = text(in);
        m.from = time_value(in, now);
        m.until = time_value(in, now);
        core.messages.push_back(std::move(m));
    }
    if (in.ConsumeBool()) {
        Control control;
        // A well-formed version half of the time, because random text seldom looks like one.
        // Whether it counts as an update is left to launcher_update_offered.
        control.launcher.latest = in.ConsumeBool() ? "0.1.10" : text(in);
        control.launcher.installer_url = text(in);
        core.control = std::move(control);
    }
    core.email = text(in);
    core.error = text(in);
    core.info = text(in);
    core.busy = in.ConsumeBool();
    core.offline = in.ConsumeBool();
    w.app.status = text(in);
    if (in.ConsumeBool()) w.starts_blocked = text(in);
    w.update_status = in.ConsumeBool() ? std::string(in.PickValueInArray({UPDATE_DOWNLOADING, UPDATE_CHECKING}))
                                       : text(in);
    ProgramEntry entry;
    // The catalogue must hold this entry, as the result is dereferenced unchecked.
    entry.entry = *find_catalogue_entry("morvia");
    entry.entry.icon = {};
    // A version is drawn only together with an exe. The exe is just a path text here, and its
    // presence is what makes check_main expect the extras.
    if (in.ConsumeBool()) {
        entry.exe = "/nonexistent/" + entry.entry.exe;
        if (in.ConsumeBool()) entry.version = text(in);
    }
    w.app.programs.push_back(std::move(entry));
    return w;
}

// Whether a text that the kit handed on holds `part` whole.
bool recorded(const test::UiHarness& ui, const std::string& part) {
    for (const auto& item : ui.items()) {
        // A substring is enough, as a label may hold more than the part: "(1.2)" is found in
        // "Terms (1.2)". An empty part is found in any label, so it passes once a single item is
        // recorded.
        if (item.raw_label.find(part) != std::string::npos) return true;
    }
    return false;
}

void require_shown(const test::UiHarness& ui, const std::string& part, const char* what) {
    if (recorded(ui, part)) return;
    // The property text below is the same for every call, so this line tells which text was
    // missing. It gives the length and not the bytes, which may be long or unprintable.
    std::fprintf(stderr, "not drawn whole: %s (%zu bytes)\n", what, part.size());
    fuzz::require(false, "every outside text the screen shows reaches the toolkit whole");
}

void check_signed_out(const test::UiHarness& ui, const World& w) {
    const AppCore& core = w.app.core;
    // Of the outside texts, only the address is required on this screen; error and info are not
    // looked for.
    if (core.screen == Screen::CheckMail) {
        require_shown(ui, core.email, "the mail address");
        return;
    }
    if (!core.error.empty()) require_shown(ui, translate(core.error), "the error text");
    if (!core.info.empty()) require_shown(ui, translate(core.info), "the info text");
    if (core.screen == Screen::CreateAccount || core.screen == Screen::Terms) {
        for (const auto& row : core.pending_docs) {
            require_shown(ui, row.doc.title, "a document's title");
            // With its brackets the part is never empty: a document without a version must still
            // show "()".
            require_shown(ui, "(" + row.doc.version + ")", "a document's version");
        }
    }
}

void check_main(const test::UiHarness& ui, const World& w, std::uint64_t now) {
    const AppCore& core = w.app.core;
    if (w.session) {
        const Account& a = w.session->account;
        // The display name wins, and the mail address stands in when it is empty.
        require_shown(ui, a.display_name.empty() ? a.email : a.display_name, "the account's name");
    }
    if (!w.app.status.empty()) require_shown(ui, translate(w.app.status), "the footer's status");
    if (w.starts_blocked) require_shown(ui, *w.starts_blocked, "the starts-blocked reason");
    // The dereference below relies on an offer never being made while core.control is empty.
    if (launcher_update_offered(core.control)) {
        require_shown(ui, core.control->launcher.latest, "the launcher's new version");
        if (!w.update_status.empty()) require_shown(ui, translate(w.update_status), "the update status");
    }
    VisibleMessages walk(core.messages, core.dismissed, now);
    while (auto m = walk.next_visible_message()) {
        require_shown(ui, m->title, "a message's title");
        require_shown(ui, m->body, "a message's body");
    }
    // Only the first release with this id is required, so a second one with another version is not
    // looked for.
    for (const auto& release : core.releases) {
        if (release.id == "morvia") {
            require_shown(ui, release.latest, "the available version");
            break;
        }
    }
    if (w.app.programs[0].exe) {
        for (const auto& extra : core.extras) {
            require_shown(ui, extra.name, "an extra's name");
            if (!extra.version.empty()) require_shown(ui, extra.version, "an extra's version");
        }
    }
}

// Lives across all inputs of the run as a static. Member initialisers finish before the
// constructor's body, so services, pages and ui are built before the folder exists and the
// variables point to it.
struct Fixture {
    Fixture() {
        // Settings and state files of the run go to a folder of its own.
        std::filesystem::create_directories(dir);
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "HOME"}) setenv(name, dir.c_str(), 1);
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The process id keeps fuzzers running side by side out of each other's folder.
    std::string dir = (std::filesystem::temp_directory_path() / ("fuzz-screens-" + std::to_string(getpid()))).string();
    test::RecordedServices services;
    test::RecordedPages pages;
    test::UiHarness ui{ImVec2(1000, 1400)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    FuzzedDataProvider in(data, size);
    // The world's times are drawn around the recorded services' clock, and check_main judges
    // messages by the same value.
    const std::uint64_t now = static_cast<std::uint64_t>(fixture.services.now);
    UI_GERMAN.store(in.ConsumeBool());
    World w = read_world(in, now);
    for (Screen screen : {Screen::SignIn, Screen::CreateAccount, Screen::CheckMail, Screen::Terms, Screen::Main}) {
        // Shared state is set afresh for each screen, since drawing one may change it. The app
        // itself is not rebuilt: whatever a screen does to w.app carries over to the next, apart
        // from core.screen.
        SESSION.replace(w.session);
        set_starts_blocked_reason(w.starts_blocked);
        set_launcher_update_status(w.update_status);
        w.app.core.screen = screen;
        // The callback holds w by reference, so it must not outlive this call.
        fixture.ui.set_draw([&] {
            ui::WindowFrame frame;
            run_frame(w.app, fixture.ui.gui(), frame);
        });
        // ImGui settles some sizes and positions only from the frame before, so one frame would
        // not show the settled layout.
        fixture.ui.frames(2);
        if (w.app.core.screen != screen) continue;  // the screen moved on by itself
        if (screen == Screen::Main) {
            check_main(fixture.ui, w, now);
        } else {
            check_signed_out(fixture.ui, w);
        }
    }
    // Leaves nothing of this input in process-wide state, so that a failure depends on its own
    // input and can be replayed alone.
    SESSION.replace(std::nullopt);
    set_starts_blocked_reason(std::nullopt);
    set_launcher_update_status("");
    // The harness outlives w, and the callback would otherwise keep a dangling reference to it.
    fixture.ui.set_draw(nullptr);
    return 0;
}
