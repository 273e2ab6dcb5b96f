#pragma once
// Strict keyed-record JSON reader over simdjson ondemand.
//
// Rules: members in any order; unknown keys skipped (their values must still be
// well-formed JSON); a known key twice fails with "duplicate field `k`" before
// its second value is read; an absent required key fails with "missing field
// `k`" (first in field order); a record may also be the array of its field
// values in field order; integers and floats are told apart and integers are
// range-checked by width; enumerations are their lower-case names (or a
// one-member object {"name": null}); a byte-order mark or trailing text fails.
// Every error text ends with " at line L column C".
//
//   Result<BrokerBinding> b = json::read<BrokerBinding>(text);
//   Result<std::vector<InstrumentRecord>> rows = json::read_padded<std::vector<InstrumentRecord>>(padded);
//
// Custom field codecs provide
//   template <class Src> static bool read(ReadContext&, Src& src, T& out);
// where Src is simdjson::ondemand::value or simdjson::ondemand::document.

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/json/fields.h"

namespace tarvine::json {

namespace od = simdjson::ondemand;

// Holds the document being read and the first error.
class ReadContext {
 public:
  ReadContext(const char* begin, std::size_t size, od::document* doc)
      : begin_(begin), size_(size), doc_(doc) {}

  // Records `message` with the reader's current line and column; returns false.
  bool fail(std::string_view message);
  bool fail_code(simdjson::error_code code);
  // "invalid type: <what src holds>, expected <expected>".
  template <class Src>
  bool fail_type(Src& src, std::string_view expected);

  // The reader's current place in the text (its end once everything is read).
  const char* position() const;

  // Reserves room for a whole-document array, judged by its first element's length.
  template <class V>
  void reserve_like_first(V& out, const char* first_start) const {
    const char* here = position();
    const std::size_t first_len = static_cast<std::size_t>(here - first_start);
    if (here <= first_start || first_len == 0) return;
    const std::size_t left = static_cast<std::size_t>(begin_ + size_ - here);
    const std::size_t estimate = 1 + left / first_len + left / first_len / 8;
    // A short first element must not make an odd file reserve far more than
    // a few times its own size.
    const std::size_t cap = 1 + 4 * left / sizeof(typename V::value_type);
    out.reserve(estimate < cap ? estimate : cap);
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  std::string take_error() { return std::move(error_); }

 private:
  const char* begin_;
  std::size_t size_;
  od::document* doc_;
  std::string error_;
};

// Describes a value for type errors ("null", "integer `5`", "string \"x\"", ...).
std::string describe_value(od::value& v);
std::string describe_value(od::document& d);

// Arrays and objects nested deeper than this inside one skipped value fail with
// "recursion limit exceeded": skipping recurses, and a damaged or hostile file
// must not overflow the stack (Windows threads get 1 MB).
inline constexpr int kMaxSkipDepth = 64;

// Consumes one value, checking that it is well-formed all the way down.
bool skip_value(ReadContext& ctx, od::value v);

// "unknown variant `x`, expected one of `a`, `b`"
std::string unknown_variant_text(std::string_view name, const std::string_view* names,
                                 std::size_t count);

template <class Src>
bool ReadContext::fail_type(Src& src, std::string_view expected) {
  std::string found = describe_value(src);
  std::string msg;
  msg.reserve(32 + found.size() + expected.size());
  msg.append("invalid type: ").append(found).append(", expected ").append(expected);
  return fail(msg);
}

// ---- primitives -------------------------------------------------------------

namespace detail {
// The contents of a string token that holds no escapes, read straight from
// the input (stage 1 has already checked its UTF-8 and control characters).
// Leaves the value unread: the enclosing object or array steps over it.
inline bool raw_plain_string(od::value& v, std::string_view& out) {
  const std::string_view token = v.raw_json_token();
  std::size_t end = token.size();
  while (end > 0 && (token[end - 1] == ' ' || token[end - 1] == '\n' || token[end - 1] == '\r' ||
                     token[end - 1] == '\t')) {
    --end;
  }
  if (end < 2 || token[0] != '"' || token[end - 1] != '"') return false;
  const std::string_view content = token.substr(1, end - 2);
  for (char c : content) {  // short texts: a plain loop beats a memchr call
    if (c == '\\') return false;
  }
  out = content;
  return true;
}
}  // namespace detail

template <>
struct Codec<std::string> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, std::string& out) {
    std::string_view sv;
    if constexpr (std::is_same_v<Src, od::value>) {
      if (detail::raw_plain_string(src, sv)) {
        out.assign(sv.data(), sv.size());
        return true;
      }
    }
    auto err = src.get_string().get(sv);
    if (err == simdjson::INCORRECT_TYPE) return ctx.fail_type(src, "a string");
    if (err) return ctx.fail_code(err);
    out.assign(sv.data(), sv.size());
    return true;
  }
};

template <>
struct Codec<bool> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, bool& out) {
    auto err = src.get_bool().get(out);
    if (err == simdjson::INCORRECT_TYPE) return ctx.fail_type(src, "a boolean");
    if (err) return ctx.fail_code(err);
    return true;
  }
};

namespace detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}
bool fail_integer(ReadContext& ctx, od::value& v, std::string_view type_name);
bool fail_integer(ReadContext& ctx, od::document& d, std::string_view type_name);
}  // namespace detail

// Integers: no fraction, no exponent, within the type's range.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t n = 0;
      auto err = src.get_uint64().get(n);
      if (!err && n <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(n);
        return true;
      }
    } else {
      std::int64_t n = 0;
      auto err = src.get_int64().get(n);
      if (!err && n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(n);
        return true;
      }
    }
    return detail::fail_integer(ctx, src, detail::int_name<T>());
  }
};

// Floats accept integers too.
template <>
struct Codec<double> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, double& out) {
    auto err = src.get_double().get(out);
    if (err == simdjson::INCORRECT_TYPE) return ctx.fail_type(src, "f64");
    if (err) return ctx.fail_code(err);
    return true;
  }
};

// null means absent.
template <class T>
struct Codec<std::optional<T>> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, std::optional<T>& out) {
    if constexpr (std::is_same_v<T, std::string> && std::is_same_v<Src, od::value>) {
      std::string_view sv;
      if (detail::raw_plain_string(src, sv)) {
        out.emplace(sv);
        return true;
      }
    }
    bool is_null = false;
    if (auto err = src.is_null().get(is_null)) return ctx.fail_code(err);
    if (is_null) {
      out.reset();
      return true;
    }
    T value{};
    if (!Codec<T>::read(ctx, src, value)) return false;
    out = std::move(value);
    return true;
  }
};

// ---- enumerations by name ---------------------------------------------------

template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class E>
std::string_view enum_name(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

template <class E>
bool fail_unknown_variant(ReadContext& ctx, std::string_view name) {
  const auto& names = EnumNames<E>::names;
  return ctx.fail(unknown_variant_text(name, names.data(), names.size()));
}

template <class E>
struct Codec<E, std::enable_if_t<is_named_enum<E>::value>> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, E& out) {
    if constexpr (std::is_same_v<Src, od::value>) {
      std::string_view name;
      if (detail::raw_plain_string(src, name)) {
        if (auto e = enum_from_name<E>(name)) {
          out = *e;
          return true;
        }
      }
    }
    od::json_type type;
    if (auto err = src.type().get(type)) return ctx.fail_code(err);
    if (type == od::json_type::string) {
      std::string_view name;
      if (auto err = src.get_string().get(name)) return ctx.fail_code(err);
      auto e = enum_from_name<E>(name);
      if (!e) return fail_unknown_variant<E>(ctx, name);
      out = *e;
      return true;
    }
    if (type == od::json_type::object) return read_unit_object(ctx, src, out);
    return ctx.fail_type(src, "a variant name");
  }

 private:
  // {"name": null}: exactly one member whose value is null.
  template <class Src>
  static bool read_unit_object(ReadContext& ctx, Src& src, E& out) {
    od::object obj;
    if (auto err = src.get_object().get(obj)) return ctx.fail_code(err);
    std::size_t members = 0;
    for (auto field_result : obj) {
      od::field field;
      if (auto err = std::move(field_result).get(field)) return ctx.fail_code(err);
      if (++members > 1) return ctx.fail("invalid length 2, expected one variant name");
      std::string_view key;
      if (auto err = field.unescaped_key().get(key)) return ctx.fail_code(err);
      auto e = enum_from_name<E>(key);
      if (!e) return fail_unknown_variant<E>(ctx, key);
      od::value v = field.value();
      bool is_null = false;
      if (auto err = v.is_null().get(is_null)) return ctx.fail_code(err);
      if (!is_null) return ctx.fail_type(v, "unit variant");
      out = *e;
    }
    if (members == 0) return ctx.fail("invalid length 0, expected one variant name");
    return true;
  }
};

// ---- containers -------------------------------------------------------------

template <class T, class A>
struct Codec<std::vector<T, A>> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, std::vector<T, A>& out) {
    od::json_type type;
    if (auto err = src.type().get(type)) return ctx.fail_code(err);
    if (type != od::json_type::array) return ctx.fail_type(src, "a sequence");
    od::array arr;
    if (auto err = src.get_array().get(arr)) return ctx.fail_code(err);
    out.clear();
    const char* first_start = nullptr;
    for (auto element_result : arr) {
      if (auto err = element_result.error()) return ctx.fail_code(err);
      od::value& element = element_result.value_unsafe();
      if constexpr (std::is_same_v<Src, od::document>) {
        if (out.empty()) first_start = ctx.position();
      }
      T& item = out.emplace_back();
      if (!Codec<T>::read(ctx, element, item)) return false;
      if constexpr (std::is_same_v<Src, od::document>) {
        // A whole-document array (a masters file): size the vector from the
        // first element's length instead of growing it step by step.
        if (out.size() == 1 && first_start != nullptr) ctx.reserve_like_first(out, first_start);
      }
    }
    return true;
  }
};

// Objects keyed by enumeration names; a key given twice: the later value wins.
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>, std::enable_if_t<is_named_enum<K>::value>> {
  template <class Src>
  static bool read(ReadContext& ctx, Src& src, std::map<K, V, C, A>& out) {
    od::json_type type;
    if (auto err = src.type().get(type)) return ctx.fail_code(err);
    if (type != od::json_type::object) return ctx.fail_type(src, "a map");
    od::object obj;
    if (auto err = src.get_object().get(obj)) return ctx.fail_code(err);
    out.clear();
    for (auto field_result : obj) {
      if (auto err = field_result.error()) return ctx.fail_code(err);
      od::field& field = field_result.value_unsafe();
      std::string_view name;
      if (auto err = field.unescaped_key().get(name)) return ctx.fail_code(err);
      auto key = enum_from_name<K>(name);
      if (!key) return fail_unknown_variant<K>(ctx, name);
      V value{};
      if (!Codec<V>::read(ctx, field.value(), value)) return false;
      out.insert_or_assign(*key, std::move(value));
    }
    return true;
  }
};

// ---- records ----------------------------------------------------------------

namespace detail {

template <class T>
struct RecordInfo {
  static constexpr std::size_t count = field_count_v<T>;
  static_assert(count <= 64, "records of more than 64 fields are not supported");

  template <std::size_t... I>
  static constexpr std::array<std::string_view, count> keys_of(std::index_sequence<I...>) {
    return {std::get<I>(RecordFields<T>::fields).key...};
  }
  template <std::size_t... I>
  static constexpr std::uint64_t required_mask_of(std::index_sequence<I...>) {
    return ((std::get<I>(RecordFields<T>::fields).is_required ? (std::uint64_t{1} << I) : 0) |
            ... | 0);
  }
  static constexpr std::size_t min_array_length_of(std::uint64_t mask) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (mask & (std::uint64_t{1} << i)) n = i + 1;
    }
    return n;
  }

  static constexpr auto keys = keys_of(std::make_index_sequence<count>{});
  static constexpr std::uint64_t required_mask = required_mask_of(std::make_index_sequence<count>{});
  // The positional form may stop after the last required field.
  static constexpr std::size_t min_array_length = min_array_length_of(required_mask);

  static std::string expected_text() { return "struct " + std::string(RecordFields<T>::name); }
  static std::string expected_array_text() {
    return expected_text() + " with " + std::to_string(count) + " elements";
  }

  // Keys usually come in field order, so try the one after the last match first.
  static int find_key(std::string_view key, std::size_t hint) {
    if (hint < count && keys[hint] == key) return static_cast<int>(hint);
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  // Compares the key's raw bytes, which equal the key when it has no escapes.
  static int find_raw_key(od::raw_json_string raw, std::size_t hint) {
    if (hint < count && raw.unsafe_is_equal(keys[hint])) return static_cast<int>(hint);
    for (std::size_t i = 0; i < count; ++i) {
      if (raw.unsafe_is_equal(keys[i])) return static_cast<int>(i);
    }
    return -1;
  }

  template <std::size_t I>
  static bool read_one(ReadContext& ctx, od::value& v, T& out) {
    const auto& field = std::get<I>(RecordFields<T>::fields);
    using FieldCodec = typename std::decay_t<decltype(field)>::codec_type;
    return FieldCodec::read(ctx, v, out.*(field.member));
  }

  using FieldReader = bool (*)(ReadContext&, od::value&, T&);
  template <std::size_t... I>
  static constexpr std::array<FieldReader, count> readers_of(std::index_sequence<I...>) {
    return {&read_one<I>...};
  }
  static constexpr std::array<FieldReader, count> readers =
      readers_of(std::make_index_sequence<count>{});

  static bool read_at(ReadContext& ctx, std::size_t index, od::value& v, T& out) {
    return readers[index](ctx, v, out);
  }
};

bool fail_missing_field(ReadContext& ctx, std::string_view key);
bool fail_duplicate_field(ReadContext& ctx, std::string_view key);
bool fail_invalid_length(ReadContext& ctx, std::size_t found, const std::string& expected);

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<is_record<T>::value>> {
  using Info = detail::RecordInfo<T>;

  template <class Src>
  static bool read(ReadContext& ctx, Src& src, T& out) {
    od::object obj;
    auto err = src.get_object().get(obj);
    if (!err) return read_object(ctx, obj, out);
    if (err != simdjson::INCORRECT_TYPE) return ctx.fail_code(err);
    od::json_type type;
    if (auto type_err = src.type().get(type)) return ctx.fail_code(type_err);
    if (type == od::json_type::array) return read_array(ctx, src, out);
    return ctx.fail_type(src, Info::expected_text());
  }

 private:
  static bool read_object(ReadContext& ctx, od::object& obj, T& out) {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    for (auto field_result : obj) {
      // Used in place: copying simdjson's field/value pairs stalls on store forwarding.
      if (auto err = field_result.error()) return ctx.fail_code(err);
      od::field& field = field_result.value_unsafe();
      int index = Info::find_raw_key(field.key(), hint);
      if (index < 0) {
        // Escaped spellings of known keys count as those keys.
        std::string_view key;
        if (auto err = field.unescaped_key().get(key)) return ctx.fail_code(err);
        index = Info::find_key(key, hint);
        if (index < 0) {
          if (!skip_value(ctx, field.value())) return false;
          continue;
        }
      }
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) return detail::fail_duplicate_field(ctx, Info::keys[index]);
      seen |= bit;
      hint = static_cast<std::size_t>(index) + 1;
      if (!Info::read_at(ctx, static_cast<std::size_t>(index), field.value(), out)) return false;
    }
    const std::uint64_t missing = Info::required_mask & ~seen;
    if (missing) {
      for (std::size_t i = 0; i < Info::count; ++i) {
        if (missing & (std::uint64_t{1} << i)) return detail::fail_missing_field(ctx, Info::keys[i]);
      }
    }
    return true;
  }

  template <class Src>
  static bool read_array(ReadContext& ctx, Src& src, T& out) {
    od::array arr;
    if (auto err = src.get_array().get(arr)) return ctx.fail_code(err);
    std::size_t n = 0;
    for (auto element_result : arr) {
      if (auto err = element_result.error()) return ctx.fail_code(err);
      od::value& element = element_result.value_unsafe();
      if (n < Info::count) {
        if (!Info::read_at(ctx, n, element, out)) return false;
      } else if (!skip_value(ctx, element)) {
        return false;
      }
      ++n;
    }
    if (n < Info::min_array_length || n > Info::count) {
      return detail::fail_invalid_length(ctx, n, Info::expected_array_text());
    }
    return true;
  }
};

// ---- documents --------------------------------------------------------------

namespace detail {
// Fails on a byte-order mark; else iterates the document. False with ctx error set.
bool open_document(od::parser& parser, const simdjson::padded_string_view& text,
                   od::document& doc, std::string& error);
bool finish_document(ReadContext& ctx, od::document& doc);
}  // namespace detail

// Reads whole documents; keeps its parser's buffers between reads, so a
// caller that reads many documents (or one large one again) saves the
// allocation. One Reader per thread.
class Reader {
 public:
  // `text` must carry simdjson's padding (simdjson::padded_string).
  template <class T>
  Result<T> read_padded(const simdjson::padded_string_view& text);

  template <class T>
  Result<T> read(std::string_view text) {
    simdjson::padded_string padded(text);
    return read_padded<T>(padded);
  }

 private:
  od::parser parser_;
};

template <class T>
Result<T> read_padded(const simdjson::padded_string_view& text) {
  return Reader().read_padded<T>(text);
}

template <class T>
Result<T> Reader::read_padded(const simdjson::padded_string_view& text) {
  od::parser& parser = parser_;
  od::document doc;
  std::string error;
  if (!detail::open_document(parser, text, doc, error)) return fail(std::move(error));
  ReadContext ctx(text.data(), text.size(), &doc);
  T out{};
  if (!Codec<T>::read(ctx, doc, out) || !detail::finish_document(ctx, doc)) {
    return fail(ctx.take_error());
  }
  return out;
}

// Copies `text` into a padded buffer first.
template <class T>
Result<T> read(std::string_view text) {
  simdjson::padded_string padded(text);
  return read_padded<T>(padded);
}

}  // namespace tarvine::json
