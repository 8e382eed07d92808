#pragma once

namespace keldary {

// Process entry: reads the command line and runs the self-check, the render or
// the window; returns the process's exit status.
int run_main(int argc, char** argv);

}  // namespace keldary
