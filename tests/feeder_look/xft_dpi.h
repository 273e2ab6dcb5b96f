#pragma once
// Test helper: sets Xft.dpi on the X server of $DISPLAY, as `xrdb -merge`
// would; GLFW reads the content scale from it when it starts.

#include <memory>

namespace tarvine::look_test {

// Holds the connection that set it: a server with no client left resets
// and forgets its resources. Empty without a display.
std::shared_ptr<void> set_xft_dpi(int dpi);

}  // namespace tarvine::look_test
