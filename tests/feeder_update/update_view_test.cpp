// What the update banner and screen show, without drawing.
#include <gtest/gtest.h>

#include "feeder/tabs/update_view.h"

namespace tarvine {
namespace {

// Checks the functions that decide what the update banner and screen show, with plain values in
// and out and no frame drawn. One test covers which record is shown and its label, one turns each
// download stage into a widget kind, bar fraction and text, and one decides which buttons follow a
// failure. The small builders fill in only the fields that a case depends on.
VersionInfo version(std::string latest, bool required = false) {
  VersionInfo v;
  v.latest_version = std::move(latest);
  v.update_available = !required;
  v.update_required = required;
  return v;
}

// The pending record is shown ahead of the required one, but the required flag is set as soon as
// either of them demands the update.
TEST(UpdateScreenModel, ShownRecordFlagAndLabel) {
  const auto pending = update_screen_model(version("1.2.0"), version("9.0.0", true));
  EXPECT_EQ(pending.shown.latest_version, "1.2.0");
  EXPECT_TRUE(pending.required);  // a required record is held
  EXPECT_EQ(pending.version_label, "v1.2.0");

  const auto required = update_screen_model(std::nullopt, version("9.0.0", true));
  EXPECT_EQ(required.shown.latest_version, "9.0.0");
  EXPECT_TRUE(required.required);

  const auto none = update_screen_model(std::nullopt, std::nullopt);
  EXPECT_EQ(none.shown, VersionInfo{});
  EXPECT_FALSE(none.required);
  EXPECT_EQ(none.version_label, "latest");

  EXPECT_TRUE(update_screen_model(version("2.0", true), std::nullopt).required);
  // An empty version leaves a bare "v" in the banner, while the screen's label falls back to
  // "latest". Both expected texts contain the running version, 1.1.1, and must follow it when it
  // changes.
  EXPECT_EQ(update_banner_text(version("")), "Update Available: v (current v1.1.1)");
  EXPECT_EQ(update_banner_text(version("1.2.0")), "Update Available: v1.2.0 (current v1.1.1)");
}

// An empty total means the size is unknown. It is a different input from a total of 0, though both
// must give the same kind of bar.
UpdateProgress downloading(std::optional<std::uint64_t> total, std::uint64_t done) {
  UpdateProgress p;
  p.kind = UpdateProgress::Kind::Downloading;
  p.total = total;
  p.downloaded = done;
  return p;
}

UpdateProgress of(UpdateProgress::Kind kind) {
  UpdateProgress p;
  p.kind = kind;
  return p;
}

TEST(ProgressElement, EveryStage) {
  using K = ProgressElement::Kind;
  struct Case {
    std::optional<UpdateProgress> progress;
    K kind;
    float fraction;
    std::string text;
  };
  // One MB is 1048576 bytes: 5767168 of 10485760 is 5.5 of 10.0 MB, a fraction of 0.55. Without a
  // usable total, unknown or 0, the bar rests at 0.35 and no percentage is shown, so nothing is
  // divided by zero. More bytes than the total, 2.0 of 1.0 MB, stops at 100%.
  const Case cases[] = {
      {std::nullopt, K::UpdateButton, 0.0f, "Update to latest"},
      {UpdateProgress::preparing(), K::PreparingLabel, 0.0f, "Preparing update download..."},
      {downloading(10485760, 5767168), K::Bar, 0.55f, "Downloading 5.5 / 10.0 MB (55%)"},
      {downloading(std::nullopt, 3145728), K::Bar, 0.35f, "Downloading 3.0 MB..."},
      {downloading(0, 1048576), K::Bar, 0.35f, "Downloading 1.0 MB..."},
      {downloading(1048576, 2097152), K::Bar, 1.0f, "Downloading 2.0 / 1.0 MB (100%)"},
      {of(UpdateProgress::Kind::Verifying), K::Bar, 0.92f, "Verifying SHA-256 signature..."},
      {of(UpdateProgress::Kind::Launching), K::Bar, 1.0f, "Launching silent installer & restarting..."},
      {of(UpdateProgress::Kind::Launched), K::Bar, 1.0f, "Launching silent installer & restarting..."},
      {UpdateProgress::failed("Boom", ""), K::Failure, 0.0f, "Boom"},
  };
  for (const Case& c : cases) {
    const ProgressElement e = progress_element(c.progress, "latest");
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_FLOAT_EQ(e.fraction, c.fraction) << c.text;
    EXPECT_EQ(e.text, c.text);
  }
}

TEST(FailureButtons, ManualDownloadOnlyForAllowedAddresses) {
  struct Case {
    std::string url;
    bool required;
    bool manual;
    bool continue_anyway;
  };
  // An https address on another host is accepted. A plain http address passes only on the server's
  // own host, where the differing port 81 does not matter. "Continue anyway" depends on the
  // required flag alone, whatever the address.
  const Case cases[] = {
      {"https://cdn.example/s.exe", false, true, true},
      {"https://cdn.example/s.exe", true, true, false},
      {"", false, false, true},
      {"http://evil.example/s.exe", false, false, true},
      {"http://portal.example:81/s.exe", true, true, false},
  };
  for (const Case& c : cases) {
    const FailureButtons b =
        failure_buttons(UpdateProgress::failed("x", c.url), "https://portal.example", c.required);
    EXPECT_EQ(b.download_manually, c.manual) << c.url;
    EXPECT_EQ(b.continue_anyway, c.continue_anyway) << c.url;
  }
}

}  // namespace
}  // namespace tarvine
