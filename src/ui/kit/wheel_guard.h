#pragma once
// Spin boxes and combo boxes on a scrolling page take the mouse wheel only
// while they have the keyboard focus. Without focus the wheel scrolls the page
// past them instead of changing a value the user never looked at.
namespace keldary::ui {

// Installs the guard on the running application, once; later calls do nothing.
void install_wheel_guard();

}  // namespace keldary::ui
