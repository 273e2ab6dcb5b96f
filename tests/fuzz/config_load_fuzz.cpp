// config.json as the feeder loads it (strict read, then completion with the
// secrets opened and the watchlist cleaned), and the load -> save -> load
// round: what was saved must load back to itself.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config/config_codec.h"
#include "core/config/config_file.h"
#include "core/platform/secret_protector.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Secrets stay as written: the round is about the file's text, not the sealing.
class PlainProtector final : public tarvine::SecretProtector {
 public:
  tarvine::Result<std::string> protect(std::string_view plain) const override {
    return std::string(plain);
  }
  tarvine::Result<std::string> unprotect(std::string_view sealed) const override {
    return std::string(sealed);
  }
  std::string_view own_prefix() const override { return tarvine::kEncSecretPrefix; }
  std::string_view foreign_prefix() const override { return tarvine::kDpapiSecretPrefix; }
};

std::optional<tarvine::AppConfig> load(std::string_view text, const PlainProtector& protector) {
  auto parsed = tarvine::deserialize_app_config(text);
  if (!parsed.ok()) return std::nullopt;
  tarvine::AppConfig config = std::move(parsed).value();
  tarvine::complete_loaded_config(config, protector);
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PlainProtector protector;
  const auto first = load(tarvine::fuzz::as_text(data, size), protector);
  if (!first) return 0;
  auto saved = tarvine::render_app_config(*first);
  if (!saved.ok()) return 0;  // text fields that are not UTF-8 are refused on saving
  const auto second = load(saved.value(), protector);
  tarvine::fuzz::require(second.has_value(), "a saved config.json loads");
  auto saved_again = tarvine::render_app_config(*second);
  tarvine::fuzz::require(saved_again.ok(), "a loaded config saves");
  if (saved_again.value() != saved.value()) {
    const auto a = tarvine::fuzz::split(saved.value(), '\n');
    const auto b = tarvine::fuzz::split(saved_again.value(), '\n');
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      std::fprintf(stderr, "first save:  %.*s\nsecond save: %.*s\n", static_cast<int>(a[i].size()),
                   a[i].data(), static_cast<int>(b[i].size()), b[i].data());
      break;
    }
    tarvine::fuzz::require(false, "load -> save -> load is a fixed point");
  }
  return 0;
}
