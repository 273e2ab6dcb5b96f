/*
 * Turns reading failures into one located message, steps over unwanted values, and guards the
 * start and end of a document. Failures after opening go through ReadContext::fail, which returns
 * false so that callers can pass the result straight up the recursion. The place in the message is
 * the parser's at that moment, so a failure has to be reported before reading goes on. A read
 * calls open_document, then the codecs over one context, then finish_document, which relies on the
 * root value having been consumed.
 */
#include "core/json/reader.h"

#include <fmt/format.h>

namespace tarvine::json {

// Falls back to the end of the text when there is no document, or when the parser gives no
// location inside the buffer. The pointer therefore stays a valid bound for the scan in fail.
const char* ReadContext::position() const {
  const char* loc = nullptr;
  if (doc_ != nullptr && doc_->current_location().get(loc) == simdjson::SUCCESS && loc >= begin_ &&
      loc <= begin_ + size_) {
    return loc;
  }
  return begin_ + size_;
}

bool ReadContext::fail(std::string_view message) {
  if (!error_.empty()) return false;  // the first error is the one that counts
  const char* where = position();
  std::size_t line = 1;
  std::size_t column = 1;
  for (const char* p = begin_; p < where; ++p) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  error_ = fmt::format("{} at line {} column {}", message, line, column);
  return false;
}

bool ReadContext::fail_code(simdjson::error_code code) {
  return fail(simdjson::error_message(code));
}

namespace {

// Shortest form, with ".0" on integral values so a float never reads like an integer.
std::string float_text(double d) {
  std::string t = fmt::format("{}", d);
  // The n in the set catches nan and inf, which must not gain a suffix. A bare 5 becomes 5.0,
  // while 1e+30 stays as it is.
  if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
  return t;
}

// Works on a value or a document, which offer the same calls. A read that fails here yields a
// generic phrase instead of a new error, so the type error being built still gets reported.
template <class Src>
std::string describe(Src& v) {
  od::json_type type;
  if (v.type().get(type)) return "a malformed value";
  switch (type) {
    case od::json_type::null:
      return "null";
    case od::json_type::boolean: {
      bool b = false;
      if (v.get_bool().get(b)) return "a malformed value";
      return fmt::format("boolean `{}`", b);
    }
    case od::json_type::number: {
      od::number n;
      if (v.get_number().get(n)) return "number";
      switch (n.get_number_type()) {
        case od::number_type::signed_integer:
          return fmt::format("integer `{}`", n.get_int64());
        case od::number_type::unsigned_integer:
          return fmt::format("integer `{}`", n.get_uint64());
        default:
          return fmt::format("floating point `{}`", float_text(n.get_double()));
      }
    }
    case od::json_type::string: {
      std::string_view s;
      if (v.get_string().get(s)) return "string";
      return fmt::format("string \"{}\"", s);
    }
    case od::json_type::array:
      return "sequence";
    case od::json_type::object:
      return "map";
  }
  return "a value";
}

// Runs after a typed integer read was refused and looks at the value again to say why. For u8, 300
// gives "invalid value: integer `300`", while 3.5 gives "invalid type: floating point `3.5`".
template <class Src>
bool integer_failure(ReadContext& ctx, Src& v, std::string_view type_name) {
  od::json_type type;
  if (auto err = v.type().get(type)) return ctx.fail_code(err);
  if (type == od::json_type::number) {
    od::number n;
    if (auto err = v.get_number().get(n)) return ctx.fail_code(err);
    if (n.is_int64() || n.is_uint64()) {
      const std::string shown =
          n.is_int64() ? fmt::format("{}", n.get_int64()) : fmt::format("{}", n.get_uint64());
      return ctx.fail(fmt::format("invalid value: integer `{}`, expected {}", shown, type_name));
    }
    return ctx.fail(
        fmt::format("invalid type: floating point `{}`, expected {}", float_text(n.get_double()),
                    type_name));
  }
  return ctx.fail_type(v, type_name);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? followed only by white space.
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  // Returns false on an empty run, which is what rejects "1." and "1e".
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && is_digit(t[i])) ++i;
    return i > start;
  };
  if (i < n && t[i] == '-') ++i;
  // A leading zero must stand alone: in "012" the scan stops after the 0, and the 1 then fails the
  // white space check at the end.
  if (i < n && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // The raw token can carry the white space that follows the number, so that much is accepted.
  for (; i < n; ++i) {
    if (t[i] != ' ' && t[i] != '\t' && t[i] != '\n' && t[i] != '\r') return false;
  }
  return true;
}

}  // namespace

std::string describe_value(od::value& v) { return describe(v); }
std::string describe_value(od::document& d) { return describe(d); }

bool detail::fail_integer(ReadContext& ctx, od::value& v, std::string_view type_name) {
  return integer_failure(ctx, v, type_name);
}
bool detail::fail_integer(ReadContext& ctx, od::document& d, std::string_view type_name) {
  return integer_failure(ctx, d, type_name);
}

namespace {

// `depth` counts the arrays and objects open around `v` inside the skipped value.
bool skip_nested(ReadContext& ctx, od::value v, int depth) {
  od::json_type type;
  if (auto err = v.type().get(type)) return ctx.fail_code(err);
  switch (type) {
    case od::json_type::array: {
      // The outermost container has depth 0, so 64 nested levels pass and the 65th fails, even
      // when it is empty.
      if (depth >= kMaxSkipDepth) return ctx.fail("recursion limit exceeded");
      od::array arr;
      if (auto err = v.get_array().get(arr)) return ctx.fail_code(err);
      for (auto element_result : arr) {
        od::value element;
        if (auto err = std::move(element_result).get(element)) return ctx.fail_code(err);
        if (!skip_nested(ctx, element, depth + 1)) return false;
      }
      return true;
    }
    case od::json_type::object: {
      if (depth >= kMaxSkipDepth) return ctx.fail("recursion limit exceeded");
      od::object obj;
      if (auto err = v.get_object().get(obj)) return ctx.fail_code(err);
      for (auto field_result : obj) {
        od::field field;
        if (auto err = std::move(field_result).get(field)) return ctx.fail_code(err);
        std::string_view key;
        // The key itself is not used; unescaping it makes a malformed escape fail even in a
        // skipped member.
        if (auto err = field.unescaped_key().get(key)) return ctx.fail_code(err);
        if (!skip_nested(ctx, field.value(), depth + 1)) return false;
      }
      return true;
    }
    case od::json_type::number: {
      double d = 0;
      // The value is discarded; the conversion serves as the first check, and the grammar check
      // decides only when it fails.
      auto err = v.get_double().get(d);
      // Numbers beyond double's range or integers beyond 64 bits are still
      // well-formed; an unread scalar is stepped over by the enclosing iterator.
      if (err && !is_json_number(v.raw_json_token())) return ctx.fail_code(err);
      return true;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto err = v.get_string().get(s)) return ctx.fail_code(err);
      return true;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = v.get_bool().get(b)) return ctx.fail_code(err);
      return true;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto err = v.is_null().get(is_null)) return ctx.fail_code(err);
      // The type is judged from the token's first letter, so a misspelt null can get this far and
      // must fail instead of being skipped.
      if (!is_null) return ctx.fail_code(simdjson::N_ATOM_ERROR);
      return true;
    }
  }
  return ctx.fail_code(simdjson::TAPE_ERROR);
}

}  // namespace

bool skip_value(ReadContext& ctx, od::value v) { return skip_nested(ctx, v, 0); }

std::string unknown_variant_text(std::string_view name, const std::string_view* names,
                                 std::size_t count) {
  std::string text = fmt::format("unknown variant `{}`, expected one of ", name);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return text;
}

bool detail::fail_missing_field(ReadContext& ctx, std::string_view key) {
  return ctx.fail(fmt::format("missing field `{}`", key));
}
bool detail::fail_duplicate_field(ReadContext& ctx, std::string_view key) {
  return ctx.fail(fmt::format("duplicate field `{}`", key));
}
bool detail::fail_invalid_length(ReadContext& ctx, std::size_t found, const std::string& expected) {
  return ctx.fail(fmt::format("invalid length {}, expected {}", found, expected));
}

bool detail::open_document(od::parser& parser, const simdjson::padded_string_view& text,
                           od::document& doc, std::string& error) {
  // simdjson would step over a byte-order mark; files here must not carry one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    error = "unexpected byte-order mark at line 1 column 1";
    return false;
  }
  auto err = parser.iterate(text).get(doc);
  if (err) {
    ReadContext ctx(text.data(), text.size(), nullptr);
    ctx.fail(err == simdjson::EMPTY ? "EOF while parsing a value" : simdjson::error_message(err));
    error = ctx.take_error();
    return false;
  }
  return true;
}

bool detail::finish_document(ReadContext& ctx, od::document& doc) {
  const char* loc = nullptr;
  // OUT_OF_BOUNDS is how simdjson reports that no tokens remain. A valid location means text is
  // left over, as with the 1 in "{} 1".
  if (doc.current_location().get(loc) != simdjson::OUT_OF_BOUNDS) {
    return ctx.fail("trailing characters");
  }
  return true;
}

}  // namespace tarvine::json
