/*
 * Reads and writes the JSON answers to library requests: the Outcome of a library operation, and
 * the user-words answer with its rows, total and status. Each reader lists its record's fields as
 * a key and a closure that stores into the record being built, and read_record matches those
 * against either a JSON object or a positional array. It refuses a repeated key, a wrong type or a
 * missing required field with a message naming the field and the record. user_words_answer writes
 * a bounded list of rows while counting them all, and read_user_words_answer keeps whatever parts
 * of an answer read well.
 */
#include "ipc/library_answers.h"

#include <array>
#include <functional>

namespace kovra::ipc {
namespace {

// Every object is kept whole so that a key given twice is refused only
// where it matters: among the fields a record reads.
json::ParseOptions answer_options() {
  json::ParseOptions o;
  // With duplicates kept, the parser does not pick one value itself, so read_record sees both and
  // can refuse a repeated record field while a repeated unknown key passes.
  o.duplicates = json::Duplicates::KeepAll;
  return o;
}

// Counts: a JSON integer from 0 to 2^64 - 1, never a number with a fraction
// or an exponent (5.0 reads as a float and is refused).
bool read_unsigned(const json::Value& v, std::uint64_t& out) {
  // Each reader leaves `out` untouched when the value has the wrong type, so a failed read never
  // disturbs the record's default.
  auto u = v.is_integer() ? v.as_u64() : std::nullopt;
  if (u) out = *u;
  return u.has_value();
}
bool read_signed(const json::Value& v, std::int64_t& out) {
  // Only a value of kind Int is taken here, read as a signed 64-bit number.
  auto i = v.kind() == json::Kind::Int ? v.as_i64() : std::nullopt;
  if (i) out = *i;
  return i.has_value();
}
bool read_text(const json::Value& v, std::string& out) {
  const std::string* s = v.as_string();
  if (s) out = *s;
  return s != nullptr;
}
bool read_flag(const json::Value& v, bool& out) {
  const bool* b = v.as_bool();
  if (b) out = *b;
  return b != nullptr;
}

// One key of a record, with the closure that checks a value's type and stores it into the record
// being read, answering false on a wrong type.
struct Field {
  std::string_view key;
  std::function<bool(const json::Value&)> read;
};

// A record from an object (recognised keys in any order, each at most once,
// the first `required` of them present) or from an array of its fields in
// order (at least `required`, at most all of them).
template <std::size_t N>
Status read_record(const json::Value& v, std::string_view record, const std::array<Field, N>& fields,
                   std::size_t required) {
  if (const json::Object* o = v.as_object()) {
    // Marks which fields have appeared, both to refuse a second occurrence and to find the
    // required ones that never came.
    std::array<bool, N> seen{};
    for (const auto& [key, value] : *o) {
      for (std::size_t i = 0; i < N; ++i) {
        // A key that matches no field falls through the whole inner loop and is skipped.
        if (fields[i].key != key) continue;
        if (seen[i]) return Error{"duplicate field `" + key + "` in " + std::string(record)};
        seen[i] = true;
        if (!fields[i].read(value))
          return Error{"invalid type: " + json::describe_unexpected(value) + " for `" + key + "` in " +
                       std::string(record)};
        break;
      }
    }
    // Required fields are the first `required` of the list, so optional fields must come last.
    for (std::size_t i = 0; i < required; ++i)
      if (!seen[i]) return Error{"missing field `" + std::string(fields[i].key) + "` in " + std::string(record)};
    return {};
  }
  if (const json::Array* a = v.as_array()) {
    // For the outcome (9 fields, 7 required), an array of 6 fails as "invalid length 6 of outcome,
    // expected 7 or 9 elements", while arrays of 7, 8 or 9 are read in order.
    if (a->size() < required || a->size() > N)
      return Error{"invalid length " + std::to_string(a->size()) + " of " + std::string(record) + ", expected " +
                   (required == N ? std::to_string(N) : std::to_string(required) + " or " + std::to_string(N)) +
                   " elements"};
    for (std::size_t i = 0; i < a->size(); ++i)
      if (!fields[i].read((*a)[i]))
        return Error{"invalid type: " + json::describe_unexpected((*a)[i]) + " for `" + std::string(fields[i].key) +
                     "` in " + std::string(record)};
    return {};
  }
  return Error{"invalid type: " + json::describe_unexpected(v) + ", expected " + std::string(record)};
}

}  // namespace

Result<Outcome> read_outcome(std::string_view text) {
  auto v = json::parse(text, answer_options());
  if (!v) return v.error();
  Outcome o;
  // The closures hold `o` by reference, so each field lands in it as soon as it is read;
  // `conflicting` and `invalid`, being past the seventh, may be absent and keep their defaults.
  const std::array<Field, 9> fields{{
      {"ok", [&](const json::Value& x) { return read_flag(x, o.ok); }},
      {"message", [&](const json::Value& x) { return read_text(x, o.message); }},
      {"added", [&](const json::Value& x) { return read_unsigned(x, o.added); }},
      {"existing", [&](const json::Value& x) { return read_unsigned(x, o.existing); }},
      {"unencodable", [&](const json::Value& x) { return read_unsigned(x, o.unencodable); }},
      {"keptUnique", [&](const json::Value& x) { return read_unsigned(x, o.kept_unique); }},
      {"removed", [&](const json::Value& x) { return read_unsigned(x, o.removed); }},
      {"conflicting", [&](const json::Value& x) { return read_unsigned(x, o.conflicting); }},
      {"invalid", [&](const json::Value& x) { return read_unsigned(x, o.invalid); }},
  }};
  if (Status s = read_record(*v, "outcome", fields, 7); !s) return s.error();
  return o;
}

Result<Row> read_row(const json::Value& v) {
  Row r;
  const std::array<Field, 6> fields{{
      {"text", [&](const json::Value& x) { return read_text(x, r.text); }},
      {"code", [&](const json::Value& x) { return read_text(x, r.code); }},
      {"kind", [&](const json::Value& x) { return read_text(x, r.kind); }},
      {"count", [&](const json::Value& x) { return read_signed(x, r.count); }},
      {"demoted", [&](const json::Value& x) { return read_flag(x, r.demoted); }},
      {"lastUsed", [&](const json::Value& x) { return read_signed(x, r.last_used); }},
  }};
  // All six row fields are required, so a row is refused unless every one is present.
  if (Status s = read_record(v, "row", fields, 6); !s) return s.error();
  return r;
}

Result<std::vector<Row>> read_rows(const json::Value& v) {
  const json::Array* a = v.as_array();
  if (!a) return Error{"invalid type: " + json::describe_unexpected(v) + ", expected a sequence of rows"};
  std::vector<Row> rows;
  rows.reserve(a->size());
  for (const json::Value& e : *a) {
    auto r = read_row(e);
    // One row that fails to read fails the whole list.
    if (!r) return r.error();
    rows.push_back(std::move(*r));
  }
  return rows;
}

std::string user_words_answer(const UserDict& dict, std::string_view query) {
  std::vector<Row> rows = user_words_query(dict, query);
  json::Value list = json::Value::array();
  // `total` counts every matching row, so a reader can tell when more exist than the
  // kUserWordsMaxRows listed.
  for (std::size_t i = 0; i < rows.size() && i < kUserWordsMaxRows; ++i) list.push(to_json(rows[i]));
  json::Value answer = json::Value::object();
  answer.set("rows", std::move(list));
  answer.set("status", user_words_status(dict));
  answer.set("total", static_cast<unsigned long long>(rows.size()));
  // Sorting fixes the key order of the text as rows, status, total, whatever order they were set
  // in.
  json::sort_keys(answer);
  return json::dump(answer);
}

std::optional<UserWordsAnswer> read_user_words_answer(std::string_view text) {
  auto v = json::parse(text, answer_options());
  // Only text that does not parse gives none; a non-object gives an empty answer, and a part that
  // fails to read keeps its default.
  if (!v) return std::nullopt;
  UserWordsAnswer answer;
  if (!v->is_object()) return answer;
  if (const json::Value* rows = v->find("rows"))
    if (auto r = read_rows(*rows)) answer.rows = std::move(*r);
  if (const json::Value* total = v->find("total")) read_unsigned(*total, answer.total);
  if (const json::Value* status = v->find("status")) read_text(*status, answer.status);
  return answer;
}

}  // namespace kovra::ipc
