// Broker Setup & Auth: for now the access token and the three operations.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

void draw_broker_setup_tab(FeederApp& app) {
  ImGui::TextUnformatted("Broker Setup & Auth");
  const BrokerType broker = app.config.active_broker;
  ImGui::Text("%s", fmt::format("{} API Credentials", broker_display(broker)).c_str());
  auto it = app.config.credentials.find(broker);
  if (it == app.config.credentials.end()) return;
  BrokerCredentials& credentials = it->second;
  ImGui::Checkbox("Show Tokens / Secrets", &app.show_secrets);
  const ImGuiInputTextFlags secret = app.show_secrets ? 0 : ImGuiInputTextFlags_Password;
  ImGui::InputText("Access Token", &credentials.access_token, secret);

  if (ImGui::Button("Save Credentials")) {
    const Status saved = app.save();
    const SteadyTime now = app.env().steady_now ? app.env().steady_now()
                                                : std::chrono::steady_clock::now();
    app.save_feedback = TimedResult{now, saved.ok(),
                                    saved.ok() ? "Credentials saved." : saved.error()};
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(app.testing_connection);
  if (ImGui::Button(app.testing_connection ? "Testing..." : "Test Broker Connection")) {
    app.start_broker_action(BrokerAction::ConnectionTest, credentials);
  }
  ImGui::EndDisabled();
  if (app.action_feedback) {
    ImGui::TextWrapped("%s %s", app.action_feedback->ok ? "\xE2\x9C\x93" : "\xE2\x9C\x95",
                       app.action_feedback->text.c_str());
  }
}

}  // namespace tarvine
