// The strict JSON reader and the exact writer.
//
// The reader follows RFC 8259 and words its failures the way the peers of the
// pipe and the stored files expect them ("EOF while parsing a value at line 1
// column 0"). The position given with a failure is the line (from 1) and the
// bytes read on that line up to and including the byte that stopped reading.
#include "kovra/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "kovra/base/numbers.h"
#include "kovra/base/text.h"

namespace kovra::json {

// Forwards to the unsigned long long constructor, so both widths follow one rule.
Value::Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}

// Values up to INT64_MAX become Int and larger ones become UInt. UInt therefore only ever holds
// values above INT64_MAX, which as_i64 relies on.
Value::Value(unsigned long long v) {
  if (v <= static_cast<unsigned long long>(INT64_MAX)) {
    kind_ = Kind::Int;
    i_ = static_cast<std::int64_t>(v);
  } else {
    kind_ = Kind::UInt;
    u_ = v;
  }
}

std::optional<std::int64_t> Value::as_i64() const {
  if (kind_ == Kind::Int) return i_;
  return std::nullopt;  // UInt holds only values above INT64_MAX
}

// A negative Int gives nullopt.
std::optional<std::uint64_t> Value::as_u64() const {
  if (kind_ == Kind::Int && i_ >= 0) return static_cast<std::uint64_t>(i_);
  if (kind_ == Kind::UInt) return u_;
  return std::nullopt;
}

// Integers above 2^53 may round in the conversion.
std::optional<double> Value::as_f64() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(i_);
    case Kind::UInt:
      return static_cast<double>(u_);
    case Kind::Float:
      return f_;
    default:
      return std::nullopt;
  }
}

// Scans from the back, so when duplicate keys were kept the last one wins. A non-object gives
// nullptr.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (auto it = o_.rbegin(); it != o_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// Reuses the const scan; the cast only removes the const that this call itself added.
Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->find(key)); }

// A value of any other kind is first replaced by an empty object, losing its content. An existing
// key (the last one, via find) gets the new value in place; otherwise the pair is appended.
Value& Value::set(std::string key, Value v) {
  if (kind_ != Kind::Object) *this = Value::object();
  if (Value* old = find(key)) {
    *old = std::move(v);
    return *old;
  }
  o_.emplace_back(std::move(key), std::move(v));
  return o_.back().second;
}

// Like set: a non-array is first replaced by an empty array.
Value& Value::push(Value v) {
  if (kind_ != Kind::Array) *this = Value::array();
  a_.push_back(std::move(v));
  return a_.back();
}

// Kinds must match, so Int 1 and Float 1.0 differ. Floats use ==, so NaN never equals itself and
// -0.0 equals 0.0. Members compare in order, so the same members in another order differ.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.b_ == b.b_;
    case Kind::Int:
      return a.i_ == b.i_;
    case Kind::UInt:
      return a.u_ == b.u_;
    case Kind::Float:
      return a.f_ == b.f_;
    case Kind::String:
      return a.s_ == b.s_;
    case Kind::Array:
      return a.a_ == b.a_;
    case Kind::Object:
      return a.o_ == b.o_;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Reader

Error error_at(std::string_view text, std::size_t offset, std::string message) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  message += " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
  return Error{std::move(message), {}};
}

namespace {

// A message is either a fixed string or, when it names something such as a duplicate key, built in
// owned; fail_result prefers owned when it is not empty.
struct Failure {
  std::size_t offset;
  const char* message;
  std::string owned;  // for messages that name something
};

// Recursive descent with cursor i_. Each step returns false only after writing f_, and run turns
// f_ into the Error. opt_ is a reference, so the options must outlive the parser, as they do
// inside parse.
class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options) : t_(text), opt_(options) {}

  Result<Value> run() {
    // UTF-8 byte order mark. Without allow_bom it is refused as "expected value" at column 1.
    if (t_.size() >= 3 && t_.substr(0, 3) == "\xEF\xBB\xBF") {
      if (!opt_.allow_bom) return fail_result(peek_fail("expected value"));
      i_ = 3;
    }
    Value v;
    if (!value(v, 0)) return fail_result();
    skip_ws();
    if (i_ < t_.size()) return fail_result(peek_fail("trailing characters"));
    return v;
  }

 private:
  std::string_view t_;
  const ParseOptions& opt_;
  std::size_t i_ = 0;
  Failure f_{0, nullptr, {}};

  // Failure at the byte about to be read (counted as read) or at the end.
  bool peek_fail(const char* msg) {
    // Offset of the byte being looked at, counted as read, clamped to the end. For "[" that is
    // offset 1.
    f_ = {std::min(i_ + 1, t_.size()), msg, {}};
    return false;
  }
  // Failure after the bytes read so far.
  bool fail_here(const char* msg) {
    f_ = {i_, msg, {}};
    return false;
  }
  // The unused bool lets a call write f_ and build the Error in one expression, as in
  // fail_result(peek_fail(...)).
  Result<Value> fail_result(bool = false) {
    return error_at(t_, f_.offset, f_.owned.empty() ? std::string(f_.message) : f_.owned);
  }

  bool eof() const { return i_ >= t_.size(); }
  // Only valid while !eof().
  unsigned char cur() const { return static_cast<unsigned char>(t_[i_]); }

  // Only the four whitespace bytes JSON allows; anything else stops the skip.
  void skip_ws() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  // depth counts the containers entered. With max_depth 3, "[[1]]" parses but a third nested
  // bracket fails: its check finds depth + 1 = 3.
  bool value(Value& out, std::size_t depth) {
    skip_ws();
    if (eof()) return peek_fail("EOF while parsing a value");
    bool ok;
    switch (cur()) {
      case 'n':
        // The comma operator assigns out even when literal fails; the caller discards out in that
        // case.
        ok = literal("null"), out = Value();
        break;
      case 't':
        ok = literal("true"), out = Value(true);
        break;
      case 'f':
        ok = literal("false"), out = Value(false);
        break;
      case '"': {
        std::string s;
        ok = string(s);
        out = Value(std::move(s));
        break;
      }
      case '[':
        if (depth + 1 >= opt_.max_depth) return peek_fail("recursion limit exceeded");
        ok = array(out, depth + 1);
        break;
      case '{':
        if (depth + 1 >= opt_.max_depth) return peek_fail("recursion limit exceeded");
        ok = object(out, depth + 1);
        break;
      default:
        if (cur() == '-' || (cur() >= '0' && cur() <= '9')) {
          ok = number(out);
        } else {
          return peek_fail("expected value");
        }
    }
    if (ok) out.set_end_offset(i_);
    return ok;
  }

  // The switch already matched the first letter. "nul" ends in an EOF error, and "nulx" gives
  // "expected ident" at column 4.
  bool literal(std::string_view word) {
    ++i_;
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (eof()) return peek_fail("EOF while parsing a value");
      if (t_[i_] != word[k]) return peek_fail("expected ident");
      ++i_;
    }
    return true;
  }

  bool number(Value& out) {
    std::size_t start = i_;
    bool negative = cur() == '-';
    if (negative) {
      ++i_;
      if (eof()) return peek_fail("EOF while parsing a value");
    }
    // A leading zero may not be followed by a digit, so "01" is an invalid number.
    if (cur() == '0') {
      ++i_;
      if (!eof() && cur() >= '0' && cur() <= '9') return peek_fail("invalid number");
    } else if (cur() >= '1' && cur() <= '9') {
      while (!eof() && cur() >= '0' && cur() <= '9') ++i_;
    } else {
      return peek_fail("invalid number");
    }
    bool is_float = false;
    if (!eof() && cur() == '.') {
      is_float = true;
      ++i_;
      if (eof()) return peek_fail("EOF while parsing a value");
      if (!(cur() >= '0' && cur() <= '9')) return peek_fail("invalid number");
      while (!eof() && cur() >= '0' && cur() <= '9') ++i_;
    }
    if (!eof() && (cur() == 'e' || cur() == 'E')) {
      is_float = true;
      ++i_;
      if (!eof() && (cur() == '+' || cur() == '-')) ++i_;
      if (eof()) return peek_fail("EOF while parsing a value");
      if (!(cur() >= '0' && cur() <= '9')) return peek_fail("invalid number");
      while (!eof() && cur() >= '0' && cur() <= '9') ++i_;
    }
    std::string_view lex = t_.substr(start, i_ - start);
    // Integers are tried exactly first: negative ones as int64, others as uint64, which the
    // constructor splits into Int or UInt. 18446744073709551616 does not fit and falls through to
    // a float.
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto r = std::from_chars(lex.data(), lex.data() + lex.size(), v);
        // "-0" reads as the float -0.0, so that it stays distinct from 0.
        if (r.ec == std::errc() && v != 0) {
          out = Value(static_cast<long long>(v));
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(lex.data(), lex.data() + lex.size(), v);
        if (r.ec == std::errc()) {
          out = Value(static_cast<unsigned long long>(v));
          return true;
        }
      }
      // Integers beyond 64 bits read as floats.
    }
    auto d = parse_f64(lex);
    // A result too large for a double, such as 1e400, fails after the whole number has been read.
    if (!d || std::isinf(*d)) {
      f_ = {i_, "number out of range", {}};
      return false;
    }
    out = Value(*d);
    return true;
  }

  static int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads the four hex digits of a \u escape (i_ after the "u").
  bool hex4(std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return peek_fail("EOF while parsing a string");
      int h = hex_digit(cur());
      // The bad digit counts as read, so the column includes it.
      if (h < 0) {
        ++i_;
        return fail_here("invalid escape");
      }
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++i_;
    }
    return true;
  }

  // Plain runs are copied whole. A quote ends the string, a backslash starts an escape, and a raw
  // byte below 0x20 is refused.
  bool string(std::string& out) {
    ++i_;  // opening quote
    for (;;) {
      std::size_t run = i_;
      while (!eof() && cur() != '"' && cur() != '\\' && cur() >= 0x20) ++i_;
      if (i_ > run) {
        std::string_view raw = t_.substr(run, i_ - run);
        if (!utf8_valid(raw)) {
          // Point at the first byte of the broken sequence.
          std::size_t k = 0;
          while (k < raw.size()) {
            std::size_t p = k;
            char32_t c = utf8_next(raw, p);
            // A broken sequence decodes as U+FFFD, while a real encoded U+FFFD (EF BF BD) is valid
            // and skipped; the loop stops at the first broken byte.
            if (c == 0xFFFD && !(raw.size() - k >= 3 && raw.substr(k, 3) == "\xEF\xBF\xBD")) break;
            k = p;
          }
          // k is that byte's place in the run, and the +1 counts it as read.
          i_ = run + k + 1;
          return fail_here("invalid unicode code point");
        }
        out.append(raw);
      }
      if (eof()) return peek_fail("EOF while parsing a string");
      unsigned char c = cur();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      // Backslash.
      ++i_;
      if (eof()) return peek_fail("EOF while parsing a string");
      char e = t_[i_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t u = 0;
          if (!hex4(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
          if (u >= 0xD800 && u <= 0xDBFF) {
            if (eof()) return peek_fail("EOF while parsing a string");
            if (cur() != '\\') return peek_fail("unexpected end of hex escape");
            ++i_;
            if (eof()) return peek_fail("EOF while parsing a string");
            if (cur() != 'u') return peek_fail("unexpected end of hex escape");
            ++i_;
            std::uint32_t lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8_append(out, static_cast<char32_t>(u));
          break;
        }
        default:
          return fail_here("invalid escape");
      }
    }
  }

  bool array(Value& out, std::size_t depth) {
    ++i_;  // [
    Array items;
    skip_ws();
    if (eof()) return peek_fail("EOF while parsing a list");
    // "[]" is handled before the loop, which expects a value first.
    if (cur() == ']') {
      ++i_;
      out = Value(std::move(items));
      return true;
    }
    for (;;) {
      Value v;
      if (!value(v, depth)) return false;
      items.push_back(std::move(v));
      skip_ws();
      if (eof()) return peek_fail("EOF while parsing a list");
      if (cur() == ']') {
        ++i_;
        out = Value(std::move(items));
        return true;
      }
      if (cur() != ',') return peek_fail("expected `,` or `]`");
      ++i_;
      skip_ws();
      // "[1,]" fails at column 4, the byte of the ].
      if (!eof() && cur() == ']') return peek_fail("trailing comma");
    }
  }

  bool object(Value& out, std::size_t depth) {
    ++i_;  // {
    Object members;
    // Keys seen so far, for objects too large for a linear scan.
    std::unordered_map<std::string, std::size_t> index;
    // Below 16 members a linear scan is used. At 16 or more, index is built once from all members
    // and then kept up to date at each append.
    auto lookup = [&](const std::string& key) -> std::size_t {
      if (members.size() < 16) {
        for (std::size_t k = 0; k < members.size(); ++k) {
          if (members[k].first == key) return k;
        }
        return SIZE_MAX;
      }
      if (index.empty()) {
        for (std::size_t k = 0; k < members.size(); ++k) index.emplace(members[k].first, k);
      }
      auto it = index.find(key);
      return it == index.end() ? SIZE_MAX : it->second;
    };
    skip_ws();
    if (eof()) return peek_fail("EOF while parsing an object");
    if (cur() == '}') {
      ++i_;
      out = Value(std::move(members));
      return true;
    }
    for (;;) {
      if (eof()) return peek_fail("EOF while parsing an object");
      if (cur() != '"') return peek_fail("key must be a string");
      std::string key;
      if (!string(key)) return false;
      std::size_t key_end = i_;
      skip_ws();
      if (eof()) return peek_fail("EOF while parsing an object");
      if (cur() != ':') return peek_fail("expected `:`");
      ++i_;
      Value v;
      if (!value(v, depth)) return false;
      // Under KeepAll every pair is appended, so find later returns the last one.
      std::size_t at = opt_.duplicates == Duplicates::KeepAll ? SIZE_MAX : lookup(key);
      if (at != SIZE_MAX) {
        if (opt_.duplicates == Duplicates::Refuse) {
          // Reported just after the closing quote of the repeated key.
          f_ = {key_end, nullptr, "duplicate field `" + key + "`"};
          return false;
        }
        // The later value replaces the earlier one, which keeps its first position.
        members[at].second = std::move(v);
      } else {
        if (!index.empty()) index.emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(v));
      }
      skip_ws();
      if (eof()) return peek_fail("EOF while parsing an object");
      if (cur() == '}') {
        ++i_;
        out = Value(std::move(members));
        return true;
      }
      if (cur() != ',') return peek_fail("expected `,` or `}`");
      ++i_;
      skip_ws();
      if (!eof() && cur() == '}') return peek_fail("trailing comma");
    }
  }
};

}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) { return Parser(text, options).run(); }

std::optional<std::size_t> first_repeated_key(const Object& o) {
  if (o.size() < 2) return std::nullopt;
  // Sorted by key and then position, the second of each run of equal keys
  // is that key's first repeat; the earliest of those is the answer. Objects
  // from files may be large, so no comparison of every pair.
  std::vector<std::size_t> order(o.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (o[a].first != o[b].first) return o[a].first < o[b].first;
    return a < b;
  });
  std::optional<std::size_t> first;
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (o[order[k]].first != o[order[k - 1]].first) continue;
    // Example: keys a, b, a, b, a sort to a0 a2 a4 b1 b3. The first repeats are a2 and b3, so the
    // answer is 2.
    if (k >= 2 && o[order[k - 1]].first == o[order[k - 2]].first) continue;  // a third or later
    if (!first || order[k] < *first) first = order[k];
  }
  return first;
}

std::string describe_unexpected(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      return "integer `" + std::to_string(*v.as_i64()) + "`";
    case Kind::UInt:
      return "integer `" + std::to_string(*v.as_u64()) + "`";
    case Kind::Float: {
      double d = *v.as_f64();
      std::string s = format_f64_plain(d);
      // For finite values, text without a '.' gets ".0" so that it reads as a float.
      if (std::isfinite(d) && s.find('.') == std::string::npos) s += ".0";
      return "floating point `" + s + "`";
    }
    case Kind::String: {
      // The quoted text with the escapes a debugging print uses.
      std::string out = "string \"";
      const std::string& s = *v.as_string();
      for (std::size_t i = 0; i < s.size();) {
        char32_t c = utf8_next(s, i);
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          case 0:
            out += "\\0";
            break;
          default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
              char buf[16];
              auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
              out += "\\u{" + std::string(buf, r.ptr) + "}";
            } else {
              utf8_append(out, c);
            }
        }
      }
      return out + "\"";
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return {};
}

// ---------------------------------------------------------------------------
// Writer

void dump_string(std::string& out, std::string_view s) {
  // Escapes only the quote, the backslash and bytes below 0x20; other bytes, non-ASCII ones
  // included, are copied unchanged.
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain run before the byte that needs an escape, so plain text is appended in
    // blocks.
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.substr(run));
  out.push_back('"');
}

namespace {

// Two spaces per level.
void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

// Compact output has no whitespace. Pretty output puts each element on its own line one level
// deeper, with the closing bracket at the parent's level; empty containers stay "[]" and "{}".
// Members are written in their stored order.
void write(std::string& out, const Value& v, Style style, std::size_t level) {
  bool pretty = style == Style::Pretty;
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Bool:
      out += *v.as_bool() ? "true" : "false";
      break;
    case Kind::Int:
      out += std::to_string(*v.as_i64());
      break;
    case Kind::UInt:
      out += std::to_string(*v.as_u64());
      break;
    case Kind::Float:
      out += format_f64_json(*v.as_f64());
      break;
    case Kind::String:
      dump_string(out, *v.as_string());
      break;
    case Kind::Array: {
      const Array& a = *v.as_array();
      out.push_back('[');
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (k) out.push_back(',');
        if (pretty) {
          out.push_back('\n');
          indent(out, level + 1);
        }
        write(out, a[k], style, level + 1);
      }
      if (pretty && !a.empty()) {
        out.push_back('\n');
        indent(out, level);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      const Object& o = *v.as_object();
      out.push_back('{');
      for (std::size_t k = 0; k < o.size(); ++k) {
        if (k) out.push_back(',');
        if (pretty) {
          out.push_back('\n');
          indent(out, level + 1);
        }
        dump_string(out, o[k].first);
        out += pretty ? ": " : ":";
        write(out, o[k].second, style, level + 1);
      }
      if (pretty && !o.empty()) {
        out.push_back('\n');
        indent(out, level);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::string dump(const Value& v, Style style) {
  std::string out;
  write(out, v, style, 0);
  return out;
}

// Recurses through arrays and objects. The stable sort compares keys byte by byte and leaves equal
// keys in their order, so dump then gives the same text for the same members.
void sort_keys(Value& v) {
  if (Array* a = v.as_array()) {
    for (Value& e : *a) sort_keys(e);
  } else if (Object* o = v.as_object()) {
    std::stable_sort(o->begin(), o->end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& m : *o) sort_keys(m.second);
  }
}

}  // namespace kovra::json
