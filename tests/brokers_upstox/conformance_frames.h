#pragma once
// Seeded random V3 market-data frames for comparing our decoder with the
// broker's own client: every feed kind, absent fields, extreme values,
// unknown fields, shuffled field order, several instruments per frame, and
// damaged frames (cut short, an entry without its feed, a malformed entry).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvine::test {

// One map entry as generated. `key_text` is what a reader must make of the
// key bytes (invalid UTF-8 replaced by U+FFFD); empty when the key is empty
// or left out.
struct GeneratedEntry {
  std::string key_text;
  std::size_t end = 0;          // offset just past the entry in `bytes`
  bool without_feed = false;    // key only: the client cannot convert the frame
  bool malformed = false;       // a broken field inside its feed
  bool has_depth = false;       // bid/ask quotes on the wire
};

struct GeneratedFrame {
  std::string bytes;
  std::vector<GeneratedEntry> entries;  // in frame order
  bool truncated = false;               // `bytes` is cut at `cut`
  std::size_t cut = 0;
  // Where the client cannot read `bytes`, the same frame without damage: the
  // values every kept entry must show.
  std::optional<std::string> reference;
};

class FrameGenerator {
 public:
  explicit FrameGenerator(std::uint32_t seed) : rng_(seed) {}
  GeneratedFrame next();

 private:
  std::string feed(GeneratedEntry& entry);
  std::string ltpc();
  std::string ohlc_list();
  std::string quote();
  std::string greeks();
  std::string unknown_fields();
  double price();
  std::int64_t count();
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::mt19937 rng_;
};

// The keys the generator draws from, with the text a reader must make of them.
struct GeneratedKey {
  std::string bytes;
  std::string text;
};
const std::vector<GeneratedKey>& generated_keys();

}  // namespace tarvine::test
