/*
 * Turns the update state into plain values for the drawing code: which version to show, which
 * progress element with what text, and which buttons follow a failure. The functions keep no state
 * and depend only on their arguments, so they can be called every frame. The screen model comes
 * first, because its version label is the text that progress_element puts on the update button.
 */
#include "feeder/tabs/update_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/version.h"
#include "core/updater/platform_url.h"

namespace tarvine {

namespace {
constexpr double kMegabyte = 1048576.0;
}

UpdateScreenModel update_screen_model(const std::optional<VersionInfo>& pending,
                                      const std::optional<VersionInfo>& required) {
  UpdateScreenModel m;
  // A pending record wins over a required one for display, yet the next line still marks the
  // update as required if either source says so. With neither, an empty record is shown and the
  // label becomes "latest".
  m.shown = pending ? *pending : required ? *required : VersionInfo{};
  m.required = m.shown.update_required || required.has_value();
  m.version_label = m.shown.latest_version.empty() ? std::string("latest")
                                                   : "v" + m.shown.latest_version;
  return m;
}

std::string update_banner_text(const VersionInfo& pending) {
  return fmt::format("Update Available: v{} (current v{})", pending.latest_version, kVersion);
}

ProgressElement progress_element(const std::optional<UpdateProgress>& progress,
                                 std::string_view version_label) {
  ProgressElement e;
  if (!progress) {
    e.kind = ProgressElement::Kind::UpdateButton;
    e.text = fmt::format("Update to {}", version_label);
    return e;
  }
  switch (progress->kind) {
    case UpdateProgress::Kind::Preparing:
      e.kind = ProgressElement::Kind::PreparingLabel;
      e.text = "Preparing update download...";
      return e;
    case UpdateProgress::Kind::Downloading: {
      e.kind = ProgressElement::Kind::Bar;
      const double done_mb = static_cast<double>(progress->downloaded) / kMegabyte;
      // A missing or zero total has no usable ratio, so the bar then stays at a fixed 0.35.
      // Otherwise 5242880 of 20971520 bytes gives 0.25 and "Downloading 5.0 / 20.0 MB (25%)"; the
      // cap holds the bar at 1.0 if more arrives than announced.
      if (progress->total && *progress->total > 0) {
        const float fraction = std::min(
            static_cast<float>(progress->downloaded) / static_cast<float>(*progress->total), 1.0f);
        e.fraction = fraction;
        e.text = fmt::format("Downloading {:.1f} / {:.1f} MB ({:.0f}%)", done_mb,
                             static_cast<double>(*progress->total) / kMegabyte, fraction * 100.0f);
      } else {
        e.fraction = 0.35f;
        e.text = fmt::format("Downloading {:.1f} MB...", done_mb);
      }
      return e;
    }
    case UpdateProgress::Kind::Verifying:
      e.kind = ProgressElement::Kind::Bar;
      e.fraction = 0.92f;
      e.text = "Verifying SHA-256 signature...";
      return e;
    case UpdateProgress::Kind::Launching:
    case UpdateProgress::Kind::Launched:
      e.kind = ProgressElement::Kind::Bar;
      e.fraction = 1.0f;
      e.text = "Launching silent installer & restarting...";
      return e;
    case UpdateProgress::Kind::Failed:
      e.kind = ProgressElement::Kind::Failure;
      e.text = progress->message;
      return e;
  }
  // Reached only for a kind that no case handles; the result is then an update button without
  // text.
  return e;
}

FailureButtons failure_buttons(const UpdateProgress& failed, std::string_view platform_url,
                               bool required) {
  FailureButtons b;
  // The empty check comes first, so the address policy is asked only about a real address.
  b.download_manually =
      !failed.download_url.empty() && is_allowed_installer_url(failed.download_url, platform_url);
  b.continue_anyway = !required;
  return b;
}

}  // namespace tarvine
