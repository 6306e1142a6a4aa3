// The one JSON component of the system: a strict reader and an exact writer.
//
// Objects keep their members in insertion order, so records written field by
// field come out in field order; generic maps (settings.json, the usage report,
// answers built as JSON values) call sort_keys() first to get byte order.
// Numbers keep their kind: integers read as Int (or UInt above INT64_MAX),
// anything with a fraction or exponent reads as Float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra/base/result.h"

namespace kovra::json {

class Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), b_(b) {}
  Value(int v) : kind_(Kind::Int), i_(v) {}
  Value(long v) : kind_(Kind::Int), i_(v) {}
  Value(long long v) : kind_(Kind::Int), i_(v) {}
  Value(unsigned v) : kind_(Kind::Int), i_(v) {}
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(double v) : kind_(Kind::Float), f_(v) {}
  Value(const char* s) : kind_(Kind::String), s_(s) {}
  Value(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), s_(s) {}
  Value(Array a) : kind_(Kind::Array), a_(std::move(a)) {}
  Value(Object o) : kind_(Kind::Object), o_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Float; }
  bool is_integer() const { return kind_ == Kind::Int || kind_ == Kind::UInt; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Typed access: null when the kind differs (or, for integers, when the value
  // does not fit the asked type).
  const bool* as_bool() const { return kind_ == Kind::Bool ? &b_ : nullptr; }
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_f64() const;  // any number
  const std::string* as_string() const { return kind_ == Kind::String ? &s_ : nullptr; }
  const Array* as_array() const { return kind_ == Kind::Array ? &a_ : nullptr; }
  const Object* as_object() const { return kind_ == Kind::Object ? &o_ : nullptr; }
  Array* as_array() { return kind_ == Kind::Array ? &a_ : nullptr; }
  Object* as_object() { return kind_ == Kind::Object ? &o_ : nullptr; }

  // Object member by key (the last one when a key repeats); null when absent or
  // not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member: replaces the value of an existing key in place, otherwise
  // appends. A value of another kind becomes an empty object first.
  Value& set(std::string key, Value v);
  // Appends to an array and answers the new element (a value of another kind
  // becomes an empty array first).
  Value& push(Value v);

  // Equal kinds and values; object members compare in order. The source
  // offset plays no part.
  friend bool operator==(const Value& a, const Value& b);

  // For a value read by parse(): the byte offset in the text just past it, so
  // that readers of records can say where a field was missing or of the wrong
  // type (see error_at). 0 for values built in code.
  std::size_t end_offset() const { return end_; }
  void set_end_offset(std::size_t offset) { end_ = offset; }

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
  Array a_;
  Object o_;
  std::size_t end_ = 0;
};

enum class Duplicates {
  Refuse,    // a key given twice makes the text unreadable (strict records)
  KeepLast,  // the last one wins, in the place of the first (settings.json)
  KeepAll,   // every member kept in text order; the record reader decides
             // (maps whose keys may repeat holding records whose fields may not)
};

// The member of `o` that first repeats the key of an earlier member, in
// member order; none when every key differs. For readers that take every
// member (Duplicates::KeepAll) and refuse a repeat in some objects only.
std::optional<std::size_t> first_repeated_key(const Object& o);

struct ParseOptions {
  // The recursion limit: arrays and objects nested max_depth levels deep (the
  // outermost counting as one) are refused with "recursion limit exceeded",
  // so the default admits 127 levels.
  std::size_t max_depth = 128;
  // A leading UTF-8 byte-order mark, as Notepad writes one before a file:
  // passed over. The pipe's frames, which carry no files, refuse it.
  bool allow_bom = true;
  Duplicates duplicates = Duplicates::Refuse;
};

// Reads one JSON value; only white space may follow it. The error message says
// what was wrong and where ("... at line L column C").
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// An error for the place `offset` of `text`: message + " at line L column C",
// the line counted from 1 and the column being the bytes read on that line.
Error error_at(std::string_view text, std::size_t offset, std::string message);
// How a value is named in "invalid type: X, expected Y" messages: null,
// boolean `true`, integer `5`, floating point `1.5`, string "a", sequence, map.
std::string describe_unexpected(const Value& v);

enum class Style {
  Compact,  // no white space at all
  Pretty,   // two-space indentation, "key": value, empty {} and [] stay on one line
};
std::string dump(const Value& v, Style style = Style::Compact);
// Appends the JSON string literal of s (escapes as the writer does).
void dump_string(std::string& out, std::string_view s);

// Sorts every object's members by key bytes, recursively: the form of generic maps.
void sort_keys(Value& v);

}  // namespace kovra::json
