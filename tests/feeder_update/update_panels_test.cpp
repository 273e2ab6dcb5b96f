// The update banner and screen in headless frames: their buttons reach the
// application, and each state draws.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tests/feeder/harness.h"

namespace tarvine {
namespace {

// Drives the update banner and the update screen in frames without a display. Each test writes
// update state into the application, runs frames so that it is drawn, and checks the application's
// fields and the update starts the harness recorded. Most tests also press buttons by label. A
// press on a button that is not drawn changes nothing, so several tests press an absent button to
// prove that it is absent.
constexpr const char* kCentral = "##tarvine_central";

// A record is either available or required here, not both: passing required = true turns
// update_available off.
VersionInfo offer(std::string latest, bool required = false) {
  VersionInfo v;
  v.latest_version = std::move(latest);
  v.update_available = !required;
  v.update_required = required;
  v.detail = "Security fixes";
  v.release_notes = "Faster charts";
  v.download_url = "https://cdn.example/s.exe";
  return v;
}

class UpdatePanels : public ::testing::Test {
 protected:
  void SetUp() override {
    h.start();
    h.frames(2);
  }
  // Activates a button of the central panel as a keyboard press would.
  void press(std::string_view label) {
    // The button's identifier is its label hashed with the window's ID as the seed, so this finds
    // only items drawn directly in the window, outside any PushID. A failed assertion leaves only
    // this method; the calling test goes on.
    ImGuiWindow* window = ImGui::FindWindowByName(kCentral);
    ASSERT_NE(window, nullptr);
    // Activation is only queued here. The button reacts when a later frame draws it, so the frames
    // must follow before a test checks the result.
    ImGui::ActivateItem(ImHashStr(label.data(), label.size(), window->ID));
    h.frames(2);
  }
  test::Harness h;
};

TEST_F(UpdatePanels, BannerLaterHidesItAndUpdateStartsTheDownload) {
  h.app->pending_update = offer("1.2.0");
  h.frames(2);
  press("Later");
  EXPECT_TRUE(h.app->update_dismissed);
  EXPECT_TRUE(h.starts->updates.empty());
  EXPECT_EQ(h.app->pending_update->latest_version, "1.2.0");

  // Bringing the banner back by this flag alone works because "Later" left the pending record in
  // place.
  h.app->update_dismissed = false;
  h.frames(2);
  press("Update & Restart Now");
  ASSERT_EQ(h.starts->updates.size(), 1u);
  EXPECT_EQ(h.starts->updates[0], offer("1.2.0"));
  EXPECT_TRUE(h.app->updating);
  EXPECT_EQ(h.app->update_progress, UpdateProgress::preparing());
}

TEST_F(UpdatePanels, BannerOnlyForAnAvailableUndismissedRecord) {
  h.app->pending_update = offer("1.2.0", /*required=*/true);  // update_available false
  h.frames(2);
  press("Later");
  EXPECT_FALSE(h.app->update_dismissed);  // no banner, no button
}

TEST_F(UpdatePanels, EveryStageOfTheScreenDraws) {
  h.app->pending_update = offer("");
  h.app->updating = true;
  UpdateProgress down;
  down.kind = UpdateProgress::Kind::Downloading;
  down.total = 10485760;
  down.downloaded = 5767168;
  UpdateProgress unknown = down;
  // A download whose server gave no size; the byte count stays at 5767168.
  unknown.total.reset();
  std::vector<std::optional<UpdateProgress>> stages{std::nullopt, UpdateProgress::preparing(),
                                                    down, unknown};
  for (auto kind : {UpdateProgress::Kind::Verifying, UpdateProgress::Kind::Launching}) {
    UpdateProgress p;
    p.kind = kind;
    stages.push_back(p);
  }
  // Drawing is the test here: each stage gets two full frames, starting with no progress at all
  // while updating is set.
  for (const auto& stage : stages) {
    h.app->update_progress = stage;
    h.frames(2);
  }
  // The screen replaced the tabs throughout: nothing was started or dismissed.
  EXPECT_TRUE(h.starts->updates.empty());
  EXPECT_FALSE(h.app->update_dismissed);
}

TEST_F(UpdatePanels, FailureRetryAndContinue) {
  h.app->pending_update = offer("1.2.0");
  h.app->update_progress = UpdateProgress::failed("Installer download returned HTTP 404",
                                                  "https://cdn.example/s.exe");
  h.frames(2);
  press("Retry Auto-Update");
  ASSERT_EQ(h.starts->updates.size(), 1u);
  EXPECT_EQ(h.starts->updates[0].latest_version, "1.2.0");
  EXPECT_EQ(h.app->update_progress, UpdateProgress::preparing());

  // Undoes by hand what the retry set, so that a second failure can be shown.
  h.app->updating = false;
  h.app->update_progress = UpdateProgress::failed("again", "");
  h.frames(2);
  press("Continue Anyway");
  EXPECT_FALSE(h.app->update_progress.has_value());
  // Progress is cleared and the record dismissed together; clearing alone would let the banner
  // return for the same pending record.
  EXPECT_TRUE(h.app->update_dismissed);
}

TEST_F(UpdatePanels, RequiredUpdateOffersNoWayBackToTheTabs) {
  h.app->required_update = offer("2.0.0", /*required=*/true);
  h.frames(2);
  press("Update to v2.0.0");  // the required screen without a running download
  ASSERT_EQ(h.starts->updates.size(), 1u);
  EXPECT_EQ(h.starts->updates[0].latest_version, "2.0.0");

  h.app->updating = false;
  h.app->update_progress = UpdateProgress::failed("Boom", "");
  h.frames(2);
  press("Continue Anyway");
  EXPECT_TRUE(h.app->update_progress.has_value());  // not offered
  EXPECT_FALSE(h.app->update_dismissed);
  // The ignored press before this one must leave the failure screen usable, so the retry still
  // records a second start.
  press("Retry Auto-Update");
  EXPECT_EQ(h.starts->updates.size(), 2u);
}

}  // namespace
}  // namespace tarvine
