// JSON text of the pipe records: an exact compact writer and a reader that
// names the cause and place of every refusal. Both walk the same
// descriptions: the pipe's own records describe themselves (ipc/records.h);
// the forms of the core's records they carry are given here.
#include "ipc/wire.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ipc/pipe.h"
#include "kovra/base/json.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"

namespace kovra::ipc {
namespace {

// ---------------------------------------------------------------- forms

// The core's records know nothing of the pipe: their forms are given here.
template <class T>
struct Form {};

// Both the writer and the reader walk this tuple. Its order is the order in which fields are
// written, and the name appears in read errors as "struct Mods".
template <>
struct Form<Mods> {
  static constexpr std::string_view name = "Mods";
  static constexpr auto fields() {
    return std::tuple{field("shift", &Mods::shift), field("ctrl", &Mods::ctrl), field("alt", &Mods::alt),
                      field("meta", &Mods::meta)};
  }
};
template <>
struct Form<EventKey> {
  // No name is needed here: as a variant alternative it is named in errors by its table and
  // variant instead.
  static constexpr auto fields() { return std::tuple{field("key", &EventKey::key), field("mods", &EventKey::mods)}; }
};
template <>
struct Form<EventShift> {
  static constexpr auto fields() {
    return std::tuple{field("left", &EventShift::left), field("down", &EventShift::down),
                      field("mods", &EventShift::mods)};
  }
};
template <>
struct Form<WordMode> {
  static constexpr std::string_view name = "WordMode";
  static constexpr auto fields() {
    return std::tuple{field("chinese", &WordMode::chinese), field("pinyin", &WordMode::pinyin)};
  }
};
template <>
struct Form<EventBefore> {
  // A newtype alternative is written as its one member's value directly under the variant name,
  // not as an object of fields.
  static constexpr auto fields() { return newtype(&EventBefore::ch); }
};
template <>
struct Form<GlossLine> {
  static constexpr std::string_view name = "GlossLine";
  static constexpr auto fields() {
    return std::tuple{field("english", &GlossLine::english), field("phonetic", &GlossLine::phonetic),
                      field("level", &GlossLine::level), field("starred", &GlossLine::starred)};
  }
};
template <>
struct Form<PanelItem> {
  static constexpr std::string_view name = "PanelItem";
  static constexpr auto fields() {
    // A defaulted field is always written, but when reading it may be absent without being refused
    // as missing.
    return std::tuple{field("text", &PanelItem::text), defaulted("hint", &PanelItem::hint)};
  }
};
template <>
struct Form<Panel> {
  static constexpr std::string_view name = "Panel";
  static constexpr auto fields() {
    return std::tuple{field("items", &Panel::items),           field("page_offset", &Panel::page_offset),
                      field("total", &Panel::total),           field("has_prev", &Panel::has_prev),
                      field("has_next", &Panel::has_next),     field("associations", &Panel::associations),
                      defaulted("no_first", &Panel::no_first), defaulted("gloss", &Panel::gloss)};
  }
};
template <>
struct Form<ActionComposition> {
  static constexpr auto fields() { return newtype(&ActionComposition::text); }
};
template <>
struct Form<ActionCommit> {
  static constexpr auto fields() { return newtype(&ActionCommit::text); }
};
template <>
struct Form<ActionShowPanel> {
  static constexpr auto fields() { return newtype(&ActionShowPanel::panel); }
};
template <>
struct Form<ActionIndicator> {
  static constexpr auto fields() { return newtype(&ActionIndicator::text); }
};
template <>
struct Form<Output> {
  static constexpr std::string_view name = "Output";
  static constexpr auto fields() {
    // A sparse field is left out of the written object when its value tests false. It may not come
    // first, because the first field writes the opening brace.
    return std::tuple{field("handled", &Output::handled), field("actions", &Output::actions),
                      sparse("typed", &Output::typed)};
  }
};

// The enumerations, each with its rows in its variant's order.
template <class V>
struct TableOf {};
template <>
struct TableOf<Event> {
  using type =
      Table<"Event", Alternative<"Key", EventKey>, Alternative<"Shift", EventShift>,
            Alternative<"Modifier", EventModifier>, Alternative<"Blur", EventBlur>, Alternative<"Before", EventBefore>>;
};
template <>
struct TableOf<Action> {
  using type = Table<"Action", Alternative<"Composition", ActionComposition>, Alternative<"Commit", ActionCommit>,
                     Alternative<"ShowPanel", ActionShowPanel>, Alternative<"HidePanel", ActionHidePanel>,
                     Alternative<"Indicator", ActionIndicator>>;
};
template <>
struct TableOf<Request> {
  using type = Requests;
};
template <>
struct TableOf<Response> {
  using type = Responses;
};
static_assert(std::is_same_v<TableOf<Event>::type::Variant, Event>);
static_assert(std::is_same_v<TableOf<Action>::type::Variant, Action>);

// Types with a TableOf entry are written and read as enumerations.
template <class T>
concept Enumeration = requires {
  typename TableOf<T>::type;
};

// A Form takes precedence over a record's own fields(). A type with neither must be empty, and
// then it has no fields.
template <class T>
constexpr auto fields_of() {
  if constexpr (requires { Form<T>::fields(); }) {
    return Form<T>::fields();
  } else if constexpr (requires { T::fields(); }) {
    return T::fields();
  } else {
    // A record with data but no form would be written as a bare name.
    static_assert(std::is_empty_v<T>, "a record with fields needs its form");
    return std::tuple<>{};
  }
}
template <class T>
constexpr std::string_view record_name() {
  if constexpr (requires { Form<T>::name; })
    return Form<T>::name;
  else
    return T::record_name;
}

template <class F>
constexpr bool is_newtype = false;
template <class R, class T>
constexpr bool is_newtype<Newtype<R, T>> = true;

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

template <class T>
constexpr bool is_vector = false;
template <class T>
constexpr bool is_vector<std::vector<T>> = true;

// Calls f(field, index) for each field of a tuple.
template <class Fields, class F>
constexpr void each_field(const Fields& fields, F&& f) {
  std::apply(
      [&](const auto&... field) {
        std::size_t i = 0;
        (f(field, i++), ...);
      },
      fields);
}

// Indexed by the value of Key::Kind: write_key and read_key cast between the two, so the order
// must match Key::Kind, with Char at 0.
constexpr std::string_view kKeyNames[] = {"Char", "Backspace", "Delete", "Enter",    "Tab",  "Escape", "Left", "Right",
                                          "Up",   "Down",      "PageUp", "PageDown", "Home", "End",    "Other"};

// ---------------------------------------------------------------- writing

void put_str(std::string& out, std::string_view s) { json::dump_string(out, s); }
void put_char(std::string& out, char32_t c) {
  std::string s;
  utf8_append(s, c);
  put_str(out, s);
}
void put_f64(std::string& out, double v) {
  // NaN and infinities have no JSON form and are written as null, which read_f64 then refuses as
  // not a number.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += format_f64_json(v);
}

void write_key(std::string& out, const Key& k) {
  if (k.kind == Key::Kind::Char) {
    out += "{\"Char\":";
    put_char(out, k.ch);
    out += '}';
  } else {
    put_str(out, kKeyNames[static_cast<std::size_t>(k.kind)]);
  }
}

// The fixed texts between values, made once at compile time so that each is
// one append: `{"name":` before a record's first field and `,"name":`
// before the others, `{"Name":` before a variant's content, `"Name"` for a
// variant without one.
template <std::size_t N>
constexpr std::array<char, N> joined(std::initializer_list<std::string_view> parts) {
  // N must equal the total length of the parts: index past N is not allowed at compile time, and a
  // larger N would leave NUL characters that append writes out.
  std::array<char, N> text{};
  std::size_t at = 0;
  for (std::string_view part : parts)
    for (char c : part) text[at++] = c;
  return text;
}
template <class T>
inline constexpr auto kFields = fields_of<T>();
template <class T, std::size_t I>
inline constexpr auto kFieldKey = [] {
  constexpr std::string_view name = std::get<I>(kFields<T>).name;
  // The +4 covers the "{" or ",", the two quotes and the colon. Field "ctrl" at index 1 gives
  // ,"ctrl": which is 8 characters.
  return joined<name.size() + 4>({I == 0 ? "{" : ",", "\"", name, "\":"});
}();
template <class Tab, std::size_t I>
inline constexpr auto kVariantOpen = [] {
  constexpr std::string_view name = Tab::names[I];
  // The +4 covers {" and ":. For example, "Key" gives {"Key": which is 7 characters.
  return joined<name.size() + 4>({"{\"", name, "\":"});
}();
template <class Tab, std::size_t I>
inline constexpr auto kVariantBare = [] {
  constexpr std::string_view name = Tab::names[I];
  // The +2 covers the quotes: "Blur" becomes "Blur" in quotes, 6 characters.
  return joined<name.size() + 2>({"\"", name, "\""});
}();

template <std::size_t N>
void append(std::string& out, const std::array<char, N>& text) {
  out.append(text.data(), N);
}

template <class T>
void write(std::string& out, const T& v);

template <class R, std::size_t I>
void write_field(std::string& out, const R& r) {
  // f is a compile-time field description; field_value reaches its member in r.
  constexpr auto& f = std::get<I>(kFields<R>);
  if constexpr (is_sparse<std::decay_t<decltype(f)>>) {
    // The first field opens the object: it is always written.
    static_assert(I > 0, "a sparse field follows another");
    if (!field_value(r, f)) return;
  }
  append(out, kFieldKey<R, I>);
  write(out, field_value(r, f));
}
template <class R, std::size_t... I>
void write_fields(std::string& out, const R& r, std::index_sequence<I...>) {
  (write_field<R, I>(out, r), ...);
  // Only the closing brace is written here, because the first field's key text already opened the
  // object.
  out += '}';
}
template <class R>
void write_fields(std::string& out, const R& r) {
  write_fields(out, r, std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(kFields<R>)>>>{});
}

template <class Tab, class V>
void write_variant(std::string& out, const V& v) {
  std::visit(
      [&](const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        // The alternative's position in the table picks its precomputed name texts.
        constexpr std::size_t i = Tab::template index_of<A>;
        using Fields = std::decay_t<decltype(kFields<A>)>;
        // There are three shapes: a newtype as {"Name":value}, an empty alternative as the bare
        // string "Name", and fields as {"Name":{...}}.
        if constexpr (is_newtype<Fields>) {
          append(out, kVariantOpen<Tab, i>);
          write(out, alt.*(kFields<A>.member));
          out += '}';
        } else if constexpr (std::tuple_size_v<Fields> == 0) {
          append(out, kVariantBare<Tab, i>);
        } else {
          append(out, kVariantOpen<Tab, i>);
          write_fields(out, alt);
          out += '}';
        }
      },
      v);
}

template <class T>
void write(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint64_t>) {
    // Only int32 and uint64 are written as integers here; any other integer type would fall
    // through to the record branch.
    out += std::to_string(v);
  } else if constexpr (std::is_same_v<T, double>) {
    put_f64(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    put_str(out, v);
  } else if constexpr (std::is_same_v<T, char32_t>) {
    put_char(out, v);
  } else if constexpr (std::is_same_v<T, Key>) {
    write_key(out, v);
  } else if constexpr (std::is_same_v<T, Op>) {
    // An Op supplies its own JSON text.
    out += to_json_text(v);
  } else if constexpr (is_optional<T>) {
    if (v)
      write(out, *v);
    else
      out += "null";
  } else if constexpr (is_vector<T>) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write(out, v[i]);
    }
    out += ']';
  } else if constexpr (Enumeration<T>) {
    write_variant<typename TableOf<T>::type>(out, v);
  } else {
    write_fields(out, v);
  }
}

// ---------------------------------------------------------------- reading

using json::Value;

// What a record was expected to be, spelled out only for a failure:
// "struct Panel", "struct variant Request::Wants".
struct Expected {
  std::string_view kind;
  std::string_view name;
  std::string_view variant;
  std::string text() const {
    std::string s(kind);
    s += name;
    if (!variant.empty()) {
      s += "::";
      s += variant;
    }
    return s;
  }
};

// Keeps the source text so that errors can point into it. err holds the first failure only; every
// read returns false once anything has failed.
struct Reader {
  std::string_view text;
  std::optional<Error> err;

  bool fail(const Value& at, std::string message) {
    // Later failures met while unwinding leave the first one in place. The error is placed at the
    // end offset of the offending value.
    if (!err) err = json::error_at(text, at.end_offset(), std::move(message));
    return false;
  }
  bool invalid_type(const Value& v, std::string_view expected) {
    return fail(v, "invalid type: " + json::describe_unexpected(v) + ", expected " + std::string(expected));
  }

  bool read_bool(const Value& v, bool& out) {
    if (!v.is_bool()) return invalid_type(v, "a boolean");
    out = *v.as_bool();
    return true;
  }
  bool read_string(const Value& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = *v.as_string();
    return true;
  }
  bool read_char(const Value& v, char32_t& out) {
    if (!v.is_string()) return invalid_type(v, "a character");
    const std::string& s = *v.as_string();
    std::size_t pos = 0;
    // utf8_next decodes one code point and advances pos. The string must hold exactly one code
    // point: "ab" stops at 1 of 2 and is refused, and "" is refused too.
    char32_t c = s.empty() ? 0 : utf8_next(s, pos);
    if (s.empty() || pos != s.size()) {
      std::string shown;
      json::dump_string(shown, s);
      return fail(v, "invalid value: string " + shown + ", expected a character");
    }
    out = c;
    return true;
  }
  bool read_u64(const Value& v, std::uint64_t& out) {
    // Checking is_integer first makes 1.5 a type error. An integer that as_u64 cannot return is a
    // value error instead.
    if (!v.is_integer()) return invalid_type(v, "usize");
    auto u = v.as_u64();
    if (!u) return fail(v, "invalid value: " + json::describe_unexpected(v) + ", expected usize");
    out = *u;
    return true;
  }
  bool read_i32(const Value& v, std::int32_t& out) {
    if (!v.is_integer()) return invalid_type(v, "i32");
    auto i = v.as_i64();
    // The range check refuses, for example, 2147483648 and -2147483649.
    if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
      return fail(v, "invalid value: " + json::describe_unexpected(v) + ", expected i32");
    out = static_cast<std::int32_t>(*i);
    return true;
  }
  bool read_f64(const Value& v, double& out) {
    if (!v.is_number()) return invalid_type(v, "f64");
    // Any number is accepted, integers included.
    out = *v.as_f64();
    return true;
  }

  // An enumeration: the variant's name and its content (none for the bare form).
  bool read_enum(const Value& v, std::span<const std::string_view> names, std::size_t& index, const Value*& content) {
    // Two shapes are allowed: a bare "Name", or an object with exactly one member, {"Name":
    // content}. An object with zero or several members is refused.
    std::string_view name;
    content = nullptr;
    if (v.is_string()) {
      name = *v.as_string();
    } else if (v.is_object() && v.as_object()->size() == 1) {
      name = v.as_object()->front().first;
      content = &v.as_object()->front().second;
    } else {
      return fail(v, "expected value");
    }
    // On success, index is left at the matching row.
    for (index = 0; index < names.size(); ++index)
      if (names[index] == name) return true;
    std::string msg = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) msg += ", ";
      msg += "`" + std::string(names[i]) + "`";
    }
    return fail(v, msg);
  }
  // A variant without data: bare, or with a null value.
  bool unit_content(const Value* content) {
    // {"Blur":null} is accepted the same as "Blur".
    if (content && !content->is_null()) return invalid_type(*content, "unit variant");
    return true;
  }
  // A variant with data given bare.
  bool need_content(const Value& v, const Value* content, bool fields_form) {
    if (content) return true;
    return fail(
        v, std::string("invalid type: unit variant, expected ") + (fields_form ? "struct variant" : "newtype variant"));
  }

  bool refuse_repeated_keys(const Value& v) {
    if (const json::Object* o = v.as_object()) {
      // Members are judged in order, each before its nested values are.
      const std::optional<std::size_t> repeat = json::first_repeated_key(*o);
      // Members before the first repeated key are checked first, so a nested repeat earlier in the
      // text is reported ahead of this object's own repeat.
      for (std::size_t i = 0; i < repeat.value_or(o->size()); ++i)
        if (!refuse_repeated_keys((*o)[i].second)) return false;
      if (repeat) return fail((*o)[*repeat].second, "duplicate field `" + (*o)[*repeat].first + "`");
    } else if (const json::Array* a = v.as_array()) {
      for (const Value& e : *a)
        if (!refuse_repeated_keys(e)) return false;
    }
    return true;
  }

  bool read_op(const Value& v, Op& op) {
    // The operation's own reader takes the last of repeated keys; on the
    // wire a key given twice is refused, as in every other record.
    if (!refuse_repeated_keys(v)) return false;
    auto read = op_from_json(v);
    if (!read) return fail(v, read.error().message);
    op = std::move(read.value());
    return true;
  }

  bool read_key(const Value& v, Key& k) {
    std::size_t i = 0;
    const Value* content = nullptr;
    if (!read_enum(v, kKeyNames, i, content)) return false;
    if (i == 0) {
      if (!need_content(v, content, false)) return false;
      k.kind = Key::Kind::Char;
      return read_char(*content, k.ch);
    }
    if (!unit_content(content)) return false;
    k = Key::named(static_cast<Key::Kind>(i));
    return true;
  }

  // A record: fields by name in any order; unknown keys skipped; a key twice
  // refused; a missing field refused unless it has a default.
  template <class R, class Fields>
  bool read_fields(const Value& v, const Expected& expected, R& r, const Fields& fields) {
    if (!v.is_object()) return invalid_type(v, expected.text());
    // The parser keeps every duplicate, so a known field given twice is caught here by its seen
    // flag.
    std::array<bool, std::tuple_size_v<Fields>> seen{};
    for (const auto& entry : *v.as_object()) {
      // Named, not bound: clang before 16 cannot capture a structured
      // binding in a lambda.
      const std::string& k = entry.first;
      const Value& member = entry.second;
      bool ok = true;
      each_field(fields, [&](const auto& f, std::size_t i) {
        // A key that matches no field is skipped without error.
        if (f.name != k || !ok) return;
        if (seen[i]) {
          ok = fail(member, "duplicate field `" + k + "`");
          return;
        }
        seen[i] = true;
        // Reads straight into the record's member.
        ok = read(member, field_value(r, f));
      });
      if (!ok) return false;
    }
    bool ok = true;
    each_field(fields, [&](const auto& f, std::size_t i) {
      // Missing fields are judged only after all present members are read, so errors in those
      // members come first. The error is placed at the end of the object.
      if (ok && !seen[i] && !f.has_default) ok = fail(v, "missing field `" + std::string(f.name) + "`");
    });
    return ok;
  }

  template <class Tab, std::size_t I, class V>
  bool read_alternative(const Value& v, const Value* content, V& out) {
    using A = std::variant_alternative_t<I, V>;
    constexpr auto fields = fields_of<A>();
    // The alternative is filled in a fresh value and only emplaced on success, so out is left
    // unchanged when reading fails.
    A a{};
    if constexpr (is_newtype<std::decay_t<decltype(fields)>>) {
      if (!need_content(v, content, false) || !read(*content, a.*(fields.member))) return false;
    } else if constexpr (std::tuple_size_v<std::decay_t<decltype(fields)>> == 0) {
      if (!unit_content(content)) return false;
    } else {
      if (!need_content(v, content, true)) return false;
      // Errors inside it read as "struct variant Table::Name".
      if (!read_fields(*content, Expected{"struct variant ", Tab::name, Tab::names[I]}, a, fields)) return false;
    }
    out.template emplace<I>(std::move(a));
    return true;
  }

  template <class Tab, class V, std::size_t... I>
  bool read_variant(const Value& v, V& out, std::index_sequence<I...>) {
    std::size_t index = 0;
    const Value* content = nullptr;
    if (!read_enum(v, Tab::names, index, content)) return false;
    bool ok = false;
    (void)((index == I && (ok = read_alternative<Tab, I>(v, content, out), true)) || ...);
    return ok;
  }

  template <class T>
  bool read(const Value& v, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
      return read_bool(v, out);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return read_i32(v, out);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      return read_u64(v, out);
    } else if constexpr (std::is_same_v<T, double>) {
      return read_f64(v, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return read_string(v, out);
    } else if constexpr (std::is_same_v<T, char32_t>) {
      return read_char(v, out);
    } else if constexpr (std::is_same_v<T, Key>) {
      return read_key(v, out);
    } else if constexpr (std::is_same_v<T, Op>) {
      return read_op(v, out);
    } else if constexpr (is_optional<T>) {
      // null reads as an empty optional; any other value must read as the contained type.
      if (v.is_null()) {
        out.reset();
        return true;
      }
      typename T::value_type value{};
      if (!read(v, value)) return false;
      out = std::move(value);
      return true;
    } else if constexpr (is_vector<T>) {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      // Elements are appended to out, each read into a fresh value first.
      for (const Value& e : *v.as_array()) {
        typename T::value_type value{};
        if (!read(e, value)) return false;
        out.push_back(std::move(value));
      }
      return true;
    } else if constexpr (Enumeration<T>) {
      return read_variant<typename TableOf<T>::type>(v, out, std::make_index_sequence<std::variant_size_v<T>>{});
    } else {
      return read_fields(v, Expected{"struct ", record_name<T>(), {}}, out, fields_of<T>());
    }
  }
};

Result<Value> parse_payload(std::string_view text) {
  json::ParseOptions opt;
  // Nesting deeper than 128 levels is refused during parsing.
  opt.max_depth = 128;
  opt.allow_bom = false;  // a frame is JSON text alone
  // Duplicate keys are judged per record: a known field twice is refused,
  // an unknown key may repeat.
  opt.duplicates = json::Duplicates::KeepAll;
  return json::parse(text, opt);
}

template <typename T>
Result<T> read_text(std::string_view text) {
  auto v = parse_payload(text);
  if (!v) return v.error();
  Reader r{text, std::nullopt};
  T out{};
  // Every false return goes through fail, so err is set here.
  if (!r.read(v.value(), out)) return *r.err;
  return out;
}

template <typename T>
std::string write_text(const T& value) {
  std::string out;
  out.reserve(128);
  write(out, value);
  return out;
}

}  // namespace

// These append to an existing string, without framing.
void write_event(std::string& out, const Event& event) { write(out, event); }
void write_output(std::string& out, const Output& output) { write(out, output); }
void write_ui(std::string& out, const Ui& ui) { write(out, ui); }

std::string to_json(const Event& event) { return write_text(event); }
std::string to_json(const Output& output) { return write_text(output); }
std::string to_json(const Request& request) { return write_text(request); }
std::string to_json(const Response& response) { return write_text(response); }

Result<Request> request_from_json(std::string_view payload) { return read_text<Request>(payload); }
Result<Response> response_from_json(std::string_view payload) { return read_text<Response>(payload); }
Result<Event> event_from_json(std::string_view text) { return read_text<Event>(text); }
Result<Output> output_from_json(std::string_view text) { return read_text<Output>(text); }
Result<Ui> ui_from_json(std::string_view text) { return read_text<Ui>(text); }

// frame_encode wraps the JSON text in a frame for the pipe.
std::string request_encode(const Request& request) { return frame_encode(to_json(request)); }
std::string response_encode(const Response& response) { return frame_encode(to_json(response)); }
// Takes a payload that has already been cut from its frame.
Result<Response> response_decode(std::string_view payload) { return response_from_json(payload); }
Result<Request> request_decode(std::string_view payload) { return read_text<Request>(payload); }

}  // namespace kovra::ipc
