#pragma once
// The native window of the setup program (GLFW, OpenGL 3, Dear ImGui).

#include <filesystem>
#include <optional>

#include "setup/setup_host.h"

namespace tarvine {

// Runs the window until it closes; 1 when it cannot be opened. With
// `screenshot` set, draws a few frames, writes the last as a PNG and ends.
int run_setup_window(bool uninstall_mode, const SetupHost& host,
                     const std::optional<std::filesystem::path>& screenshot);

}  // namespace tarvine
