// The strict JSON reader over a record that uses every kind of field it
// reads: whatever it accepts must write out and read back to the same value.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Reads the input with the strict JSON reader, once as a single record and once as a list of them,
// and sends whatever is accepted through the writer and the reader again. The record types exist
// only for this: their field tables tell the reader and writer what to expect, and their defaulted
// equality decides whether the second value matches the first. Input the reader refuses ends
// quietly.
enum class Shade { dark, light };

struct Inner {
  std::string name;
  std::optional<double> price;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string text;
  bool flag = false;
  std::int8_t small = 0;
  std::uint64_t big = 0;
  std::int64_t signed_big = 0;
  double real = 0;
  std::optional<std::int32_t> maybe;
  Shade shade = Shade::dark;
  std::vector<Inner> rows;
  std::vector<std::vector<std::string>> grid;
  std::map<Shade, std::int32_t> by_shade;
  bool operator==(const Outer&) const = default;
};

}  // namespace

// Explicit specializations may not sit in an unnamed namespace, so it is closed before these and
// reopened for the helpers.
template <>
struct tarvine::json::EnumNames<Shade> {
  static constexpr std::array<std::string_view, 2> names = {"dark", "light"};
};

template <>
struct tarvine::json::RecordFields<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields =
      std::make_tuple(required("name", &Inner::name), optional("price", &Inner::price));
};

template <>
struct tarvine::json::RecordFields<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr auto fields = std::make_tuple(
      required("text", &Outer::text), optional("flag", &Outer::flag),
      optional("small", &Outer::small), optional("big", &Outer::big),
      optional("signed_big", &Outer::signed_big), optional("real", &Outer::real),
      optional("maybe", &Outer::maybe), optional("shade", &Outer::shade),
      optional("rows", &Outer::rows), optional("grid", &Outer::grid),
      optional("by_shade", &Outer::by_shade));
};

namespace {

// NaN never equals itself; a record holding one is not compared.
bool has_nan(const Outer& o) {
  // real and the rows' price are the only floating-point fields; a new one must be tested here
  // too, or a NaN in it would fail the comparison.
  if (o.real != o.real) return true;
  for (const auto& r : o.rows) {
    if (r.price && *r.price != *r.price) return true;
  }
  return false;
}

template <class T>
void round_trip(const T& value, bool compare) {
  auto text = tarvine::json::dump_compact(tarvine::json::to_json_value(value));
  if (!text.ok()) return;  // the writer refuses text that is not UTF-8
  auto again = tarvine::json::read<T>(text.value());
  tarvine::fuzz::require(again.ok(), "written record reads back");
  // A record with a NaN must still read back; only the equality check is skipped.
  if (compare) tarvine::fuzz::require(again.value() == value, "read back equals the original");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tarvine::fuzz::as_text(data, size);
  if (auto one = tarvine::json::read<Outer>(text); one.ok()) {
    round_trip(one.value(), !has_nan(one.value()));
  }
  if (auto many = tarvine::json::read<std::vector<Outer>>(text); many.ok()) {
    bool nan = false;
    // One NaN turns off the comparison for the whole list, because vector equality goes element by
    // element.
    for (const auto& o : many.value()) nan = nan || has_nan(o);
    round_trip(many.value(), !nan);
  }
  return 0;
}
