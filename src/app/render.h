#pragma once
// The off-screen render: the real main window, laid out and painted without
// ever being mapped, grabbed into an image file. Shows that the parts add up
// (the interface came out in the asked language, a page has data behind it).
#include "ui/window/main_window.h"

#include <map>
#include <optional>
#include <string>

namespace keldary::self_check {

// Render languages and the locale each stands for; any other counts as "de".
const std::map<std::string, std::string>& RENDER_LOCALES();

inline constexpr int RENDER_WIDTH = 1600;
inline constexpr int RENDER_HEIGHT = 1000;
inline constexpr int SAFETY_READ_TIMEOUT_MS = 60000;

struct RenderOptions {
    ui::PageFactory factory = ui::make_page;
    int safety_timeout_ms = SAFETY_READ_TIMEOUT_MS;
};

// Draws the window (with the section's page selected, when a key is given) in
// the language into the destination; the image format follows the suffix.
// Returns 0 when the image was written, 1 otherwise. A section key that is not
// one of the thirteen throws ValueError, before anything is drawn.
int render(const std::string& destination, const std::optional<std::string>& section = std::nullopt,
           const std::optional<std::string>& language = std::nullopt, const RenderOptions& options = {});

}  // namespace keldary::self_check
