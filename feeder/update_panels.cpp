// The update banner and the update screen: for now plain lines, until the
// updater's own views replace them.
#include <imgui.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

void draw_update_banner(FeederApp& app) {
  if (!app.pending_update) return;
  ImGui::Text("Update available: v%s", app.pending_update->latest_version.c_str());
}

void draw_update_screen(FeederApp& app) {
  if (app.required_update) {
    ImGui::Text("Update required: v%s", app.required_update->latest_version.c_str());
  }
  if (app.update_progress && app.update_progress->kind == UpdateProgress::Kind::Failed) {
    ImGui::TextWrapped("Update failed: %s", app.update_progress->message.c_str());
  } else if (app.updating) {
    ImGui::TextUnformatted("Updating...");
  }
}

}  // namespace tarvine
