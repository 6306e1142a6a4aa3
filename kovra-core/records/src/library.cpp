/*
 * Converts library records (items, operations, outcomes and rows) between their C++ structs and
 * JSON values or text. Reading goes through Fields, which looks up each asked key by name, checks
 * its type and keeps only the first error, so a single message describes a whole record. finish
 * and finish_op then return either the built value or that error. Operations carry their kind
 * under "op": read_op picks the alternative by that name, while op_name and to_json map an Op back
 * through kOpNames by variant index. Keys a reader does not ask for are ignored.
 */
#include "kovra/records/library.h"

#include <algorithm>
#include <array>

namespace kovra {
namespace {

// Indexed by Op's variant index, so the names must follow the order of Op's alternatives exactly;
// a new alternative needs its name at the same position.
constexpr std::array<std::string_view, std::variant_size_v<Op>> kOpNames = {
    "addWord",       "remove",   "removeImported", "import",    "importCodeTable",
    "addDiscovered", "addVocab", "clearLearned",   "resetStats"};

Error fail(std::string what) { return Error{std::move(what)}; }

// A record object read strictly: every asked field must be there with its
// type. The first problem is remembered; later reads then do nothing.
class Fields {
 public:
  // The repeated-key check runs once here. When the value is not an object, o_ stays null and the
  // error is already set, so find's early return keeps o_ from ever being dereferenced.
  explicit Fields(const json::Value& v, std::string_view record) : record_(record) {
    o_ = v.as_object();
    if (!o_)
      error_ = "a " + std::string(record) + " must be an object";
    else if (json::first_repeated_key(*o_))
      error_ = "duplicate key in " + std::string(record);
  }

  bool ok() const { return !error_; }
  Error error() const { return fail(error_.value_or("")); }
  // Only the first error is kept, so the message names the first field that failed in the order
  // the reader asks for them.
  void set_error(std::string e) {
    if (!error_) error_ = std::move(e);
  }

  // Linear search in member order. Returns null once any error is recorded, so every later read is
  // a no-op and cannot replace the first message.
  const json::Value* find(std::string_view key) const {
    if (error_) return nullptr;
    for (const auto& [k, v] : *o_)
      if (k == key) return &v;
    return nullptr;
  }
  // Unlike find, turns an absent key into a "missing field" error.
  const json::Value* need(std::string_view key) {
    const json::Value* v = find(key);
    if (!v) set_error("missing field `" + std::string(key) + "` in " + std::string(record_));
    return v;
  }
  void wrong(std::string_view key) { set_error("wrong type of `" + std::string(key) + "` in " + std::string(record_)); }

  void string(std::string_view key, std::string& out) {
    if (const json::Value* v = need(key)) {
      if (const std::string* s = v->as_string())
        out = *s;
      else
        wrong(key);
    }
  }
  void boolean(std::string_view key, bool& out) {
    if (const json::Value* v = need(key)) {
      if (const bool* b = v->as_bool())
        out = *b;
      else
        wrong(key);
    }
  }
  // Only a value of kind Int that fits 64 signed bits is taken; a number with a fraction or one
  // out of range is reported as the wrong type.
  void i64(std::string_view key, std::int64_t& out) {
    if (const json::Value* v = need(key)) {
      auto i = v->kind() == json::Kind::Int ? v->as_i64() : std::nullopt;
      if (i)
        out = *i;
      else
        wrong(key);
    }
  }
  // Unsigned counts: any JSON integer from 0 to the top of 64 bits.
  void u64(std::string_view key, std::uint64_t& out, bool required = true) {
    // With required false an absent key leaves out untouched, keeping the caller's default; a
    // present key of the wrong form is still an error.
    const json::Value* v = required ? need(key) : find(key);
    if (!v) return;
    auto u = v->is_integer() ? v->as_u64() : std::nullopt;
    if (u)
      out = *u;
    else
      wrong(key);
  }
  // Stops at the first non-string element with a wrong-type error; the partly filled vector is
  // then discarded by finish_op.
  void strings(std::string_view key, std::vector<std::string>& out) {
    const json::Value* v = need(key);
    if (!v) return;
    const json::Array* a = v->as_array();
    if (!a) return wrong(key);
    out.reserve(a->size());
    for (const json::Value& e : *a) {
      const std::string* s = e.as_string();
      if (!s) return wrong(key);
      out.push_back(*s);
    }
  }

 private:
  const json::Object* o_ = nullptr;
  std::string_view record_;
  std::optional<std::string> error_;
};

// Returns the first recorded error if any field failed; otherwise it returns the value.
template <typename T>
Result<T> finish(Fields& f, T value) {
  if (!f.ok()) return f.error();
  return value;
}

// Builds the variant in place; going through a temporary Op makes GCC warn
// about uninitialised variant storage.
template <typename V>
Result<Op> finish_op(Fields& f, V value) {
  if (!f.ok()) return f.error();
  return Result<Op>(Op(std::in_place_type<V>, std::move(value)));
}

json::Value string_array(const std::vector<std::string>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const std::string& s : items) a.emplace_back(s);
  return json::Value(std::move(a));
}

// Each branch reads only the fields its operation defines. An unknown name fails even when the
// object is otherwise well formed. The operations without fields accept any other keys.
Result<Op> read_op(Fields& f, std::string_view name) {
  if (name == "addWord") {
    OpAddWord op;
    f.string("text", op.text);
    return finish_op(f, std::move(op));
  }
  if (name == "remove") {
    OpRemove op;
    // Each element must be a full item object read by item_from_json; the first bad element's own
    // message becomes the operation's error and reading stops there.
    if (const json::Value* v = f.need("items")) {
      const json::Array* a = v->as_array();
      if (!a) {
        f.wrong("items");
      } else {
        for (const json::Value& e : *a) {
          auto item = item_from_json(e);
          if (!item) {
            f.set_error(item.error().message);
            break;
          }
          op.items.push_back(std::move(*item));
        }
      }
    }
    return finish_op(f, std::move(op));
  }
  if (name == "removeImported") return finish_op(f, OpRemoveImported{});
  if (name == "import") {
    OpImport op;
    f.strings("words", op.words);
    f.boolean("keepUnique", op.keep_unique);
    return finish_op(f, std::move(op));
  }
  if (name == "importCodeTable") {
    OpImportCodeTable op;
    if (const json::Value* v = f.need("rows")) {
      const json::Array* a = v->as_array();
      if (!a) f.wrong("rows");
      // The `a &&` test skips the rows when "rows" was not an array. Example:
      // [["ab","x"],["cd","y"]] gives two rows, while a row ["ab"] or ["ab",1] stops reading with
      // the row-shape error.
      for (std::size_t i = 0; a && i < a->size(); ++i) {
        const json::Array* row = (*a)[i].as_array();
        const std::string* code = row && row->size() == 2 ? (*row)[0].as_string() : nullptr;
        const std::string* text = row && row->size() == 2 ? (*row)[1].as_string() : nullptr;
        if (!code || !text) {
          f.set_error("each row of importCodeTable must be [code, text]");
          break;
        }
        op.rows.emplace_back(*code, *text);
      }
    }
    return finish_op(f, std::move(op));
  }
  if (name == "addDiscovered") {
    OpAddDiscovered op;
    f.strings("words", op.words);
    return finish_op(f, std::move(op));
  }
  if (name == "addVocab") {
    OpAddVocab op;
    f.string("text", op.text);
    f.string("english", op.english);
    f.string("phonetic", op.phonetic);
    f.i64("level", op.level);
    return finish_op(f, std::move(op));
  }
  if (name == "clearLearned") return finish_op(f, OpClearLearned{});
  if (name == "resetStats") return finish_op(f, OpResetStats{});
  return fail("unknown library operation");
}

// A parse error is returned unchanged; otherwise the value goes to the record reader, which also
// enforces the object shape.
template <typename T>
Result<T> parse_with(std::string_view text, Result<T> (*read)(const json::Value&)) {
  auto v = json::parse(text);  // strict records: a repeated key is refused
  if (!v) return v.error();
  return read(*v);
}

}  // namespace

std::string_view op_name(const Op& op) { return kOpNames[op.index()]; }

json::Value to_json(const Item& item) {
  json::Object o;
  o.emplace_back("text", json::Value(item.text));
  o.emplace_back("code", json::Value(item.code));
  o.emplace_back("demoted", json::Value(item.demoted));
  return json::Value(std::move(o));
}

// Writes "op" first, then the alternative's fields under the same keys read_op expects.
// Alternatives without fields produce only the tag.
json::Value to_json(const Op& op) {
  json::Object o;
  o.emplace_back("op", json::Value(op_name(op)));
  std::visit(
      [&o](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, OpAddWord>) {
          o.emplace_back("text", json::Value(v.text));
        } else if constexpr (std::is_same_v<T, OpRemove>) {
          json::Array items;
          items.reserve(v.items.size());
          for (const Item& i : v.items) items.push_back(to_json(i));
          o.emplace_back("items", json::Value(std::move(items)));
        } else if constexpr (std::is_same_v<T, OpImport>) {
          o.emplace_back("words", string_array(v.words));
          o.emplace_back("keepUnique", json::Value(v.keep_unique));
        } else if constexpr (std::is_same_v<T, OpImportCodeTable>) {
          json::Array rows;
          rows.reserve(v.rows.size());
          for (const auto& [code, text] : v.rows) rows.emplace_back(json::Array{json::Value(code), json::Value(text)});
          o.emplace_back("rows", json::Value(std::move(rows)));
        } else if constexpr (std::is_same_v<T, OpAddDiscovered>) {
          o.emplace_back("words", string_array(v.words));
        } else if constexpr (std::is_same_v<T, OpAddVocab>) {
          o.emplace_back("text", json::Value(v.text));
          o.emplace_back("english", json::Value(v.english));
          o.emplace_back("phonetic", json::Value(v.phonetic));
          o.emplace_back("level", json::Value(static_cast<long long>(v.level)));
        }
      },
      op);
  return json::Value(std::move(o));
}

// All counters are written, including conflicting and invalid, which outcome_from_json treats as
// optional.
json::Value to_json(const Outcome& r) {
  json::Object o;
  o.emplace_back("ok", json::Value(r.ok));
  o.emplace_back("message", json::Value(r.message));
  o.emplace_back("added", json::Value(static_cast<unsigned long long>(r.added)));
  o.emplace_back("existing", json::Value(static_cast<unsigned long long>(r.existing)));
  o.emplace_back("unencodable", json::Value(static_cast<unsigned long long>(r.unencodable)));
  o.emplace_back("keptUnique", json::Value(static_cast<unsigned long long>(r.kept_unique)));
  o.emplace_back("removed", json::Value(static_cast<unsigned long long>(r.removed)));
  o.emplace_back("conflicting", json::Value(static_cast<unsigned long long>(r.conflicting)));
  o.emplace_back("invalid", json::Value(static_cast<unsigned long long>(r.invalid)));
  return json::Value(std::move(o));
}

json::Value to_json(const Row& row) {
  // Keys in byte order: the rows travel inside a generic JSON answer.
  json::Object o;
  o.emplace_back("code", json::Value(row.code));
  o.emplace_back("count", json::Value(static_cast<long long>(row.count)));
  o.emplace_back("demoted", json::Value(row.demoted));
  o.emplace_back("kind", json::Value(row.kind));
  o.emplace_back("lastUsed", json::Value(static_cast<long long>(row.last_used)));
  o.emplace_back("text", json::Value(row.text));
  return json::Value(std::move(o));
}

std::string to_json_text(const Op& op) { return json::dump(to_json(op)); }
std::string to_json_text(const Outcome& outcome) { return json::dump(to_json(outcome)); }
std::string to_json_text(const Row& row) { return json::dump(to_json(row)); }

Result<Item> item_from_json(const json::Value& v) {
  Fields f(v, "item");
  Item item;
  f.string("text", item.text);
  f.string("code", item.code);
  f.boolean("demoted", item.demoted);
  return finish(f, std::move(item));
}

// The tag is checked before any other field, so a record without it reports the missing "op"
// rather than some operation's field.
Result<Op> op_from_json(const json::Value& v) {
  Fields f(v, "library operation");
  const json::Value* tag = f.need("op");
  if (!f.ok()) return f.error();
  const std::string* name = tag->as_string();
  if (!name) return fail("wrong type of `op` in library operation");
  return read_op(f, *name);
}

Result<Outcome> outcome_from_json(const json::Value& v) {
  Fields f(v, "outcome");
  Outcome r;
  f.boolean("ok", r.ok);
  f.string("message", r.message);
  f.u64("added", r.added);
  f.u64("existing", r.existing);
  f.u64("unencodable", r.unencodable);
  f.u64("keptUnique", r.kept_unique);
  f.u64("removed", r.removed);
  // When these keys are absent, the fields keep Outcome's own defaults.
  f.u64("conflicting", r.conflicting, /*required=*/false);
  f.u64("invalid", r.invalid, /*required=*/false);
  return finish(f, std::move(r));
}

Result<Row> row_from_json(const json::Value& v) {
  Fields f(v, "row");
  Row row;
  f.string("text", row.text);
  f.string("code", row.code);
  f.string("kind", row.kind);
  f.i64("count", row.count);
  f.boolean("demoted", row.demoted);
  f.i64("lastUsed", row.last_used);
  return finish(f, std::move(row));
}

Result<Op> parse_op(std::string_view text) { return parse_with<Op>(text, op_from_json); }
Result<Outcome> parse_outcome(std::string_view text) { return parse_with<Outcome>(text, outcome_from_json); }
Result<Row> parse_row(std::string_view text) { return parse_with<Row>(text, row_from_json); }

// An empty query matches every row. Otherwise the text may contain the query anywhere, but the
// code must begin with it: query "ab" matches code "abc" but not "cab".
bool row_matches_query(std::string_view query, const Row& row) {
  return query.empty() || std::string_view(row.text).find(query) != std::string_view::npos ||
         std::string_view(row.code).starts_with(query);
}

}  // namespace kovra
