#include "ui/message_cards.hpp"

#include <algorithm>
#include <chrono>

#include "install/launcher_update.hpp"
#include "install/version_probe.hpp"
#include "lang/lang.hpp"
#include "main/constants.hpp"
#include "ui/page_services.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {

using namespace std::chrono_literals;

// Without control data the answer is false, so callers may dereference control once this returns
// true.
bool launcher_update_offered(const std::optional<Control>& control) {
    return control && is_newer_version(control->launcher.latest, LAUNCHER_VERSION) &&
           !control->launcher.installer_url.empty();
}

void draw_launcher_update_step(AppCore& core) {
    if (!launcher_update_offered(core.control)) return;
    std::string status = launcher_update_status();
    bool busy = status == UPDATE_CHECKING || status == UPDATE_DOWNLOADING;
    ImGui::AlignTextToFramePadding();
    draw_launcher_update_banner(core.control->launcher, busy, status);
    // While a job is busy the frame is repeated, so that a changed status shows without any user
    // input.
    if (busy) ui::request_repaint_after(300ms);
}

void draw_launcher_update_banner(const LauncherRelease& release, bool busy, const std::string& status) {
    // The status can hold a long path or curl's message: what does not fit goes below and wraps.
    ui::FlowRow row;
    row.text(translate_format("Launcher {} is available.", {release.latest}), ui::Font::Body, ACCENT_BLUE);
    if (row.button(translate("Download and check"), {}, !busy)) {
        // Set before the job starts, so that a click in this or the next frame finds it busy.
        set_launcher_update_status(std::string(UPDATE_DOWNLOADING));
        page_services().launcher_update(release);
    }
    // At its spaces only: the file name of a saved installer stays whole while it fits a line.
    if (!status.empty()) row.text_at_spaces(translate(status));
}

std::optional<Message> VisibleMessages::next_visible_message() {
    while (at_ < messages_.size()) {
        const Message& message = messages_[at_++];
        if (std::find(dismissed_.begin(), dismissed_.end(), message.id) != dismissed_.end()) continue;
        if (message.from != 0 && message.from > now_) continue;
        if (message.until != 0 && message.until < now_) continue;
        return message;
    }
    return std::nullopt;
}

// An unknown or empty level falls back to blue.
ui::Rgb message_colour(const std::string& level) {
    if (level == "warning") return WARNING_ORANGE;
    if (level == "critical") return ERROR_RED;
    return ACCENT_BLUE;
}

void draw_message_cards(Settings& settings, AppCore& core) {
    // Before 1970 the clock counts as 0.
    auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, ui_services().now()));
    std::vector<Message> visible;
    VisibleMessages walk(core.messages, core.dismissed, now);
    while (auto message = walk.next_visible_message()) visible.push_back(std::move(*message));
    for (std::size_t i = 0; i < visible.size(); ++i) {
        ui::ScopedId id(static_cast<int>(i));
        ui::Rgb colour = message_colour(visible[i].level);
        ui::OutlineFrame frame(colour, ui::pt(6));
        draw_message_card(visible[i], colour, settings, core.dismissed);
    }
}

void draw_message_card(const Message& message, ui::Rgb colour, Settings& settings,
                       std::vector<std::string>& dismissed) {
    ImGui::AlignTextToFramePadding();
    draw_message_header(message, colour, settings, dismissed);
    // Wrapped at the card's inner edge, which the frame has set; whole, as a label is.
    ui::label(message.body);
    if (!message.url.empty() && ui::link(translate("More"))) open_service_link(message.url);
}

void draw_message_header(const Message& message, ui::Rgb colour, Settings& settings,
                         std::vector<std::string>& dismissed) {
    ui::FlowRow row;
    row.text(message.title, ui::Font::BodyStrong, colour);
    row.next(ui::small_button_width("x"));
    bool hide = ui::small_button("x");
    ui::hover_text(translate("Hide this message"));
    if (hide) {
        dismissed.push_back(message.id);
        settings.dismissed = dismissed;
        save_settings(settings);
    }
}

}  // namespace quillmarsh
