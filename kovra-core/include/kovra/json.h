// The one JSON component of the system: a strict reader and an exact writer.
//
// Objects keep their members in insertion order, so records written field by
// field come out in field order; generic maps (settings.json, the usage report,
// answers built as JSON values) call sort_keys() first to get byte order.
// Numbers keep their kind: integers read as Int (or UInt above INT64_MAX),
// anything with a fraction or exponent reads as Float.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra/result.h"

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
  // appends. Turns a null value into an object first.
  Value& set(std::string key, Value v);
  // Appends to an array (a null value becomes an array first).
  Value& push(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
  Array a_;
  Object o_;
};

enum class Duplicates {
  Refuse,    // a key given twice makes the text unreadable (strict records)
  KeepLast,  // the last one wins (settings.json)
};

struct ParseOptions {
  std::size_t max_depth = 128;  // nesting of arrays and objects
  bool allow_bom = false;       // a leading UTF-8 byte-order mark
  Duplicates duplicates = Duplicates::Refuse;
};

// Reads one JSON value; only white space may follow it. The error message says
// what was wrong and where ("... at line L column C").
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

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
