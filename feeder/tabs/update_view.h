#pragma once
// What the update banner and the update screen show, worked out from the
// application's update fields without drawing anything.

#include <optional>
#include <string>
#include <string_view>

#include "feeder/window_messages.h"

namespace tarvine {

// The record the update screen is about, whether it is required, and its
// version label ("v{}", or "latest" without a version).
struct UpdateScreenModel {
  VersionInfo shown;
  bool required = false;
  std::string version_label;
};
UpdateScreenModel update_screen_model(const std::optional<VersionInfo>& pending,
                                      const std::optional<VersionInfo>& required);

// "Update Available: v{} (current v1.1.1)".
std::string update_banner_text(const VersionInfo& pending);

// The last element of the update screen.
struct ProgressElement {
  enum class Kind { UpdateButton, PreparingLabel, Bar, Failure };
  Kind kind = Kind::UpdateButton;
  float fraction = 0.0f;  // Bar
  std::string text;       // the button's, the label's or the bar's text
};
ProgressElement progress_element(const std::optional<UpdateProgress>& progress,
                                 std::string_view version_label);

// Which failure buttons appear: the manual download only for an address the
// policy allows against the platform address; "Continue Anyway" only when the
// update is not required.
struct FailureButtons {
  bool download_manually = false;
  bool continue_anyway = false;
};
FailureButtons failure_buttons(const UpdateProgress& failed, std::string_view platform_url,
                               bool required);

}  // namespace tarvine
