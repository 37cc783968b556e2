#pragma once
// The launcher-update banner and the news cards of the details page.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "main/settings.hpp"
#include "ui/app.hpp"

namespace quillmarsh {

// The texts of the launcher-update job while it works.
inline constexpr std::string_view UPDATE_DOWNLOADING = "Downloading ...";
inline constexpr std::string_view UPDATE_CHECKING = "Checking ...";

// Whether the control document offers a newer launcher with an installer.
bool launcher_update_offered(const std::optional<Control>& control);
// The banner step: the banner row while an update is offered, and the quick repaint while busy.
void draw_launcher_update_step(AppCore& core);
void draw_launcher_update_banner(const LauncherRelease& release, bool busy, const std::string& status);

// Walks the messages in list order, yielding those that are due and not hidden. `now` is in Unix
// seconds, compared with `from` and `until` over their whole unsigned range.
class VisibleMessages {
public:
    VisibleMessages(const std::vector<Message>& messages, const std::vector<std::string>& dismissed,
                    std::uint64_t now)
        : messages_(messages), dismissed_(dismissed), now_(now) {}
    // A copy of the next message to show, or none at the end.
    std::optional<Message> next_visible_message();

private:
    const std::vector<Message>& messages_;
    const std::vector<std::string>& dismissed_;
    std::uint64_t now_;
    std::size_t at_ = 0;
};

// The card colour of a message level, compared case-sensitively.
ui::Rgb message_colour(const std::string& level);
// The cards step: one card per visible message.
void draw_message_cards(Settings& settings, AppCore& core);
void draw_message_card(const Message& message, ui::Rgb colour, Settings& settings,
                       std::vector<std::string>& dismissed);
void draw_message_header(const Message& message, ui::Rgb colour, Settings& settings,
                         std::vector<std::string>& dismissed);

}  // namespace quillmarsh
