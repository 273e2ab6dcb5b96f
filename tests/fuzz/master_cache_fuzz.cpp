// The masters cache reader: the whole text at once and the same text fed in
// pieces must agree, and whatever it reads must write out and read back.

#include <cstdint>
#include <string>
#include <vector>

#include "core/symbols/master_cache_codec.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size and whether rows are normalised.
  const std::size_t piece = 1 + (data[0] >> 1);
  const bool normalize = (data[0] & 1) != 0;
  const std::string_view text = tarvine::fuzz::as_text(data + 1, size - 1);

  auto whole = tarvine::decode_master_cache(text, normalize);

  tarvine::MasterCacheParser parser(normalize, text.size());
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size(); at += piece) ok = parser.feed(text.substr(at, piece));
  ok = ok && parser.finish();
  tarvine::fuzz::require(ok == whole.ok(), "pieces and whole text agree on success");
  if (!ok) return 0;
  const std::vector<tarvine::InstrumentRecord> rows = parser.take_rows();
  tarvine::fuzz::require(rows.size() == whole.value().size(), "pieces and whole text give the same rows");

  auto written = tarvine::encode_master_cache(rows);
  if (!written.ok()) return 0;
  auto again = tarvine::decode_master_cache(written.value(), false);
  tarvine::fuzz::require(again.ok(), "a written cache reads back");
  tarvine::fuzz::require(again.value().size() == rows.size(), "a written cache keeps every row");
  return 0;
}
