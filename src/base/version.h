#pragma once
// The program's version as the log's start line, the self-check, the About
// window and the window title show it.

namespace keldary {

inline constexpr const char* VERSION = "0.9.31";

}  // namespace keldary
