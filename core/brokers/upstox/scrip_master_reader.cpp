// Reads the master's JSON array event by event (nlohmann's SAX parser), so a
// compressed body is inflated straight into the parser in small pieces.
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <streambuf>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/brokers/upstox/scrip_master.h"

namespace tarvine {
namespace {

// Field numbers run through the whole reader: the index in kFieldNames is also the position in an
// array entry, the bit in seen_ and the case label in the slot functions. Changing the order means
// changing all of them.
constexpr std::size_t kFieldCount = 9;
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "instrument_key", "expiry", "trading_symbol", "name", "segment",
    "instrument_type", "lot_size", "tick_size", "strike_price"};

// Has to name the same fields as text_slot, because open() refuses containers by this test while
// assign() picks the slot by the other.
bool is_text_field(std::size_t field) {
  return field == 0 || field == 2 || field == 3 || field == 4 || field == 5;
}

std::optional<std::string>* text_slot(RawUpstoxInstrument& e, std::size_t field) {
  switch (field) {
    case 0: return &e.instrument_key;
    case 2: return &e.trading_symbol;
    case 3: return &e.name;
    case 4: return &e.segment;
    case 5: return &e.instrument_type;
    default: return nullptr;
  }
}

// Covers exactly the fields text_slot leaves out, which lets assign() dereference the result once
// text_slot has returned null.
UpstoxRawValue* any_slot(RawUpstoxInstrument& e, std::size_t field) {
  switch (field) {
    case 1: return &e.expiry;
    case 6: return &e.lot_size;
    case 7: return &e.tick_size;
    case 8: return &e.strike_price;
    default: return nullptr;
  }
}

// One scalar event of the parser.
struct Scalar {
  // The kind tells which member holds the value; a Bool is kept in u as 0 or 1.
  enum class Kind { Null, Bool, Signed, Unsigned, Float, Text } kind = Kind::Null;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string* text = nullptr;
};

std::string describe(const Scalar& s) {
  switch (s.kind) {
    case Scalar::Kind::Null: return "null";
    case Scalar::Kind::Bool: return s.u ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::Signed: return "integer `" + std::to_string(s.i) + "`";
    case Scalar::Kind::Unsigned: return "integer `" + std::to_string(s.u) + "`";
    case Scalar::Kind::Float: return "floating point `" + std::to_string(s.d) + "`";
    case Scalar::Kind::Text: return "string \"" + *s.text + "\"";
  }
  return "value";
}

// A state machine fed by the parser's events. It goes from Start to Outer at the opening bracket,
// into Object or Array for each entry, back to Outer when the entry closes, and to Done at the
// end. A callback that returns false stops the parse, with the reason in error_.
class EntryCollector {
 public:
  using json = nlohmann::json;

  bool null() { return scalar({Scalar::Kind::Null}); }
  bool boolean(bool v) { return scalar({Scalar::Kind::Bool, 0, v ? 1u : 0u}); }
  // The parser reports negative whole numbers here and the others through number_unsigned, so -1
  // is stored as int64 and 25 as uint64.
  bool number_integer(json::number_integer_t v) { return scalar({Scalar::Kind::Signed, v}); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar({Scalar::Kind::Unsigned, 0, v}); }
  bool number_float(json::number_float_t v, const json::string_t&) {
    return scalar({Scalar::Kind::Float, 0, 0, v});
  }
  bool string(json::string_t& v) { return scalar({Scalar::Kind::Text, 0, 0, 0, &v}); }
  bool binary(json::binary_t&) { return fail("invalid type: bytes"); }

  bool start_object(std::size_t) { return open("map"); }
  bool start_array(std::size_t) { return open("sequence"); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    // Keys inside a skipped value must not touch pending_ or seen_, which belong to the entry
    // around it.
    if (skip_depth_ > 0) return true;
    pending_ = kUnknown;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (kFieldNames[i] == k) {
        // Only known fields are checked for duplicates. The first "expiry" (field 1) sets bit
        // value 2 in seen_, and a second one finds it set and fails; a repeated unknown key is
        // ignored.
        if (seen_ & (1u << i)) return fail("duplicate field `" + k + "`");
        seen_ |= 1u << i;
        pending_ = i;
        break;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }
  std::vector<RawUpstoxInstrument> take() { return std::move(entries_); }

 private:
  enum class Mode { Start, Outer, Object, Array, Done };
  // One past the last field, so the test "field < kFieldCount" also filters out unknown members.
  static constexpr std::size_t kUnknown = kFieldCount;

  bool fail(std::string message) {
    // The first message is kept, as later ones may only be consequences of it.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The field a value event belongs to; kUnknown for a skipped member.
  std::optional<std::size_t> value_field() {
    // Objects take the field from the last key, arrays from the running position. A tenth array
    // element arrives with position_ at 9 and fails as "invalid length 10".
    if (mode_ == Mode::Object) return pending_;
    if (position_ >= kFieldCount) {
      fail("invalid length " + std::to_string(position_ + 1) +
           ", expected struct RawUpstoxInstrument with at most 9 elements");
      return std::nullopt;
    }
    return position_;
  }

  void value_done() {
    // Has to run once per complete value, scalar or skipped container, or the later elements of an
    // array entry would land in the wrong fields.
    if (mode_ == Mode::Array) ++position_;
    pending_ = kUnknown;
  }

  bool open(std::string_view kind) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (mode_) {
      case Mode::Start:
        if (kind != "sequence") return fail("invalid type: map, expected a sequence");
        mode_ = Mode::Outer;
        return true;
      case Mode::Outer:
        // Everything kept per entry is reset here, so no field or duplicate mark carries over from
        // the entry before.
        current_ = RawUpstoxInstrument{};
        seen_ = 0;
        position_ = 0;
        pending_ = kUnknown;
        mode_ = kind == "map" ? Mode::Object : Mode::Array;
        return true;
      case Mode::Object:
      case Mode::Array: {
        const auto field = value_field();
        if (!field) return false;
        // Containers are refused for text fields only; unknown members and any-value fields go on
        // to be skipped.
        if (*field < kFieldCount && is_text_field(*field)) {
          return fail("invalid type: " + std::string(kind) + ", expected a string");
        }
        // Another kind of value for an any-value field counts as absent.
        skip_depth_ = 1;
        return true;
      }
      case Mode::Done: break;
    }
    return fail("trailing value");
  }

  bool close() {
    if (skip_depth_ > 0) {
      // Only the outermost skipped container completes the value. For a lot_size of [1,[2]] the
      // depth goes 1, 2, 1, 0, and value_done runs once, at 0.
      if (--skip_depth_ == 0) value_done();
      return true;
    }
    switch (mode_) {
      case Mode::Object:
      case Mode::Array:
        // An array entry may close before its ninth element, and the fields it did not reach stay
        // empty.
        entries_.push_back(std::move(current_));
        mode_ = Mode::Outer;
        return true;
      case Mode::Outer:
        mode_ = Mode::Done;
        return true;
      default: break;
    }
    return fail("unexpected end of container");
  }

  bool scalar(Scalar s) {
    // Scalars inside a skipped container are dropped without calling value_done, as the container
    // counts as one value.
    if (skip_depth_ > 0) return true;
    switch (mode_) {
      case Mode::Start: return fail("invalid type: " + describe(s) + ", expected a sequence");
      case Mode::Outer:
        return fail("invalid type: " + describe(s) + ", expected struct RawUpstoxInstrument");
      case Mode::Object:
      case Mode::Array: {
        const auto field = value_field();
        if (!field) return false;
        // An unknown member's value is not stored, but value_done still follows to clear the
        // pending field.
        if (*field < kFieldCount && !assign(*field, s)) return false;
        value_done();
        return true;
      }
      case Mode::Done: break;
    }
    return fail("trailing value");
  }

  bool assign(std::size_t field, const Scalar& s) {
    if (auto* text = text_slot(current_, field)) {
      if (s.kind == Scalar::Kind::Null) {
        // An explicit null is accepted for a text field and reads the same as a missing one.
        text->reset();
        return true;
      }
      if (s.kind != Scalar::Kind::Text) return fail("invalid type: " + describe(s) + ", expected a string");
      *text = std::move(*s.text);
      return true;
    }
    UpstoxRawValue& slot = *any_slot(current_, field);
    switch (s.kind) {
      case Scalar::Kind::Signed: slot = s.i; break;
      case Scalar::Kind::Unsigned: slot = s.u; break;
      case Scalar::Kind::Float: slot = s.d; break;
      case Scalar::Kind::Text: slot = std::move(*s.text); break;
      // Null and booleans end up as monostate, like a missing field, and are not errors.
      default: slot = std::monostate{}; break;
    }
    return true;
  }

  Mode mode_ = Mode::Start;
  // Number of open containers inside a value being ignored; 0 means events belong to the current
  // entry or the outer array.
  int skip_depth_ = 0;
  std::size_t pending_ = kUnknown;
  std::size_t position_ = 0;
  std::uint32_t seen_ = 0;
  RawUpstoxInstrument current_;
  std::vector<RawUpstoxInstrument> entries_;
  std::string error_;
};

// A gzip body inflated piece by piece as the parser asks for more.
class InflateBuffer final : public std::streambuf {
 public:
  // The compressed bytes are not copied, so they must outlive this buffer. The cast only satisfies
  // zlib's non-const pointer type; inflate does not write to its input.
  explicit InflateBuffer(std::string_view compressed) {
    std::memset(&z_, 0, sizeof z_);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z_.avail_in = static_cast<uInt>(compressed.size());
    // avail_in is a uInt, so a larger body would have been cut by the cast above; it is refused
    // before zlib starts. Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper with the largest
    // window.
    if (compressed.size() > std::numeric_limits<uInt>::max()) {
      error_ = "gzip body too large";
    } else if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
      error_ = "gzip decoder could not start";
    } else {
      started_ = true;
    }
  }
  ~InflateBuffer() override {
    // inflateEnd may only follow a successful inflateInit2, which started_ records.
    if (started_) inflateEnd(&z_);
  }
  InflateBuffer(const InflateBuffer&) = delete;
  InflateBuffer& operator=(const InflateBuffer&) = delete;

  const std::string& error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // A call to inflate can succeed without output, for instance while it reads a header, so the
    // loop runs until there are bytes, an error or the end. Returning eof early would look like a
    // cut-off document.
    while (error_.empty() && !finished_) {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t produced = out_.size() - z_.avail_out;
      if (rc == Z_STREAM_END) {
        // Further members are read on; anything else after the last one is ignored.
        const bool another = z_.avail_in >= 2 && z_.next_in[0] == 0x1F && z_.next_in[1] == 0x8B;
        // zlib stops after each gzip member. When another 1F 8B follows, the decoder is reset and
        // carries on from the current input position.
        if (!another) {
          finished_ = true;
        } else if (inflateReset(&z_) != Z_OK) {
          error_ = "invalid gzip data";
        }
      } else if (rc == Z_BUF_ERROR && z_.avail_in == 0 && produced == 0) {
        // No input left and nothing produced means the stream was cut short. Output from the last
        // input is handed over first, and the next call ends up here.
        error_ = "gzip data ends before the end of its stream";
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error_ = std::string("invalid gzip data: ") + (z_.msg ? z_.msg : "corrupt stream");
      }
      // Bytes produced by the same call as an error are still delivered; the error then makes the
      // following call return eof.
      if (produced > 0) {
        setg(out_.data(), out_.data(), out_.data() + produced);
        return traits_type::to_int_type(*gptr());
      }
    }
    return traits_type::eof();
  }

 private:
  z_stream z_;
  bool started_ = false;
  bool finished_ = false;
  std::string error_;
  std::array<char, 64 * 1024> out_{};
};

// A file read 8 KiB at a time.
class ChunkBuffer final : public std::streambuf {
 public:
  explicit ChunkBuffer(std::istream& in) : in_(in) {}
  const std::string& error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!error_.empty() || !in_) return traits_type::eof();
    // The last read usually comes up short and sets the stream's fail bit, so gcount gives the
    // usable bytes and the next call stops at the check above.
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const auto got = static_cast<std::size_t>(in_.gcount());
    // Only bad() marks a read error; a plain end of file also sets the fail bit and must not count
    // as one.
    if (in_.bad()) error_ = "file read error";
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::istream& in_;
  std::string error_;
  std::array<char, 8 * 1024> buffer_{};
};

Result<std::vector<RawUpstoxInstrument>> finish(bool parsed, EntryCollector& collector,
                                                const std::string& source_error) {
  // A broken source explains whatever the parser then saw.
  if (!source_error.empty()) return fail(source_error);
  // The collector's message is preferred, with "invalid JSON" as the text when the parse failed
  // without one.
  if (!parsed || !collector.error().empty()) {
    return fail(collector.error().empty() ? "invalid JSON" : collector.error());
  }
  return collector.take();
}

}  // namespace

Result<std::vector<RawUpstoxInstrument>> read_upstox_master_entries(std::string_view body) {
  EntryCollector collector;
  // The gzip test needs two bytes, so a shorter body goes to the JSON parser, which reports it as
  // malformed.
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1F &&
      static_cast<unsigned char>(body[1]) == 0x8B) {
    InflateBuffer buffer(body);
    // Checked before parsing, since a decoder that did not start has no data to give.
    if (!buffer.error().empty()) return fail(buffer.error());
    std::istream in(&buffer);
    const bool parsed = nlohmann::json::sax_parse(in, &collector);
    return finish(parsed, collector, buffer.error());
  }
  const bool parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &collector);
  return finish(parsed, collector, {});
}

Result<std::vector<RawUpstoxInstrument>> read_upstox_master_entries(std::istream& file) {
  EntryCollector collector;
  ChunkBuffer buffer(file);
  std::istream in(&buffer);
  const bool parsed = nlohmann::json::sax_parse(in, &collector);
  return finish(parsed, collector, buffer.error());
}

}  // namespace tarvine
