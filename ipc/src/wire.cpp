// JSON text of the pipe records: an exact compact writer and a reader that
// names the cause and place of every refusal.
#include "ipc/wire.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "ipc/pipe.h"
#include "kovra/base/bytes.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"

namespace kovra::ipc {
namespace {

// ---------------------------------------------------------------- writing

void put_str(std::string& out, std::string_view s) { json::dump_string(out, s); }
void put_bool(std::string& out, bool b) { out += b ? "true" : "false"; }
void put_char(std::string& out, char32_t c) {
  std::string s;
  utf8_append(s, c);
  put_str(out, s);
}
void put_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += format_f64_json(v);
}
void key(std::string& out, std::string_view k) {
  put_str(out, k);
  out += ':';
}

void write_mods(std::string& out, const Mods& m) {
  out += "{\"shift\":";
  put_bool(out, m.shift);
  out += ",\"ctrl\":";
  put_bool(out, m.ctrl);
  out += ",\"alt\":";
  put_bool(out, m.alt);
  out += ",\"meta\":";
  put_bool(out, m.meta);
  out += '}';
}

constexpr std::string_view kKeyNames[] = {"Char", "Backspace", "Delete", "Enter",    "Tab",  "Escape", "Left", "Right",
                                          "Up",   "Down",      "PageUp", "PageDown", "Home", "End",    "Other"};

void write_key(std::string& out, const Key& k) {
  if (k.kind == Key::Kind::Char) {
    out += "{\"Char\":";
    put_char(out, k.ch);
    out += '}';
  } else {
    put_str(out, kKeyNames[static_cast<std::size_t>(k.kind)]);
  }
}

void write_panel(std::string& out, const Panel& p) {
  out += "{\"items\":[";
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    if (i) out += ',';
    out += "{\"text\":";
    put_str(out, p.items[i].text);
    out += ",\"hint\":";
    if (p.items[i].hint)
      put_str(out, *p.items[i].hint);
    else
      out += "null";
    out += '}';
  }
  out += "],\"page_offset\":" + std::to_string(p.page_offset);
  out += ",\"total\":" + std::to_string(p.total);
  out += ",\"has_prev\":";
  put_bool(out, p.has_prev);
  out += ",\"has_next\":";
  put_bool(out, p.has_next);
  out += ",\"associations\":";
  put_bool(out, p.associations);
  out += ",\"no_first\":";
  put_bool(out, p.no_first);
  out += ",\"gloss\":";
  if (!p.gloss) {
    out += "null";
  } else {
    out += "{\"english\":";
    put_str(out, p.gloss->english);
    out += ",\"phonetic\":";
    put_str(out, p.gloss->phonetic);
    out += ",\"level\":";
    put_str(out, p.gloss->level);
    out += ",\"starred\":";
    put_bool(out, p.gloss->starred);
    out += '}';
  }
  out += '}';
}

void write_action(std::string& out, const Action& a) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ActionComposition>) {
          out += "{\"Composition\":";
          put_str(out, v.text);
          out += '}';
        } else if constexpr (std::is_same_v<T, ActionCommit>) {
          out += "{\"Commit\":";
          put_str(out, v.text);
          out += '}';
        } else if constexpr (std::is_same_v<T, ActionShowPanel>) {
          out += "{\"ShowPanel\":";
          write_panel(out, v.panel);
          out += '}';
        } else if constexpr (std::is_same_v<T, ActionHidePanel>) {
          out += "\"HidePanel\"";
        } else {
          out += "{\"Indicator\":";
          put_str(out, v.text);
          out += '}';
        }
      },
      a);
}

void write_ev_now(std::string& out, std::string_view name, const Event& ev, double now) {
  out += "{";
  key(out, name);
  out += "{\"ev\":";
  write_event(out, ev);
  out += ",\"now\":";
  put_f64(out, now);
  out += "}}";
}

// ---------------------------------------------------------------- reading

using json::Kind;
using json::Value;

struct Reader {
  std::string_view text;
  std::optional<Error> err;

  bool fail(const Value& at, std::string message) {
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
    if (!v.is_integer()) return invalid_type(v, "usize");
    auto u = v.as_u64();
    if (!u) return fail(v, "invalid value: " + json::describe_unexpected(v) + ", expected usize");
    out = *u;
    return true;
  }
  bool read_i32(const Value& v, std::int32_t& out) {
    if (!v.is_integer()) return invalid_type(v, "i32");
    auto i = v.as_i64();
    if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
      return fail(v, "invalid value: " + json::describe_unexpected(v) + ", expected i32");
    out = static_cast<std::int32_t>(*i);
    return true;
  }
  bool read_f64(const Value& v, double& out) {
    if (!v.is_number()) return invalid_type(v, "f64");
    out = *v.as_f64();
    return true;
  }

  // A record: fields by name in any order; unknown keys skipped; a key twice
  // refused; a missing field defaulted when `has_default` says so.
  struct Field {
    std::string_view name;
    std::function<bool(const Value&)> read;
    bool has_default = false;
  };
  bool read_record(const Value& v, std::string_view expected, std::initializer_list<Field> fields) {
    if (!v.is_object()) return invalid_type(v, expected);
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [k, member] : *v.as_object()) {
      std::size_t i = 0;
      for (const Field& f : fields) {
        if (f.name == k) break;
        ++i;
      }
      if (i == fields.size()) continue;
      if (seen[i]) return fail(member, "duplicate field `" + k + "`");
      seen[i] = true;
      if (!fields.begin()[i].read(member)) return false;
    }
    std::size_t i = 0;
    for (const Field& f : fields) {
      if (!seen[i] && !f.has_default) return fail(v, "missing field `" + std::string(f.name) + "`");
      ++i;
    }
    return true;
  }

  // An enumeration: the variant's name and its content (none for the bare form).
  bool read_enum(const Value& v, std::span<const std::string_view> names, std::size_t& index, const Value*& content) {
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
      for (std::size_t i = 0; i < repeat.value_or(o->size()); ++i)
        if (!refuse_repeated_keys((*o)[i].second)) return false;
      if (repeat) return fail((*o)[*repeat].second, "duplicate field `" + (*o)[*repeat].first + "`");
    } else if (const json::Array* a = v.as_array()) {
      for (const Value& e : *a)
        if (!refuse_repeated_keys(e)) return false;
    }
    return true;
  }

  bool read_mods(const Value& v, Mods& m) {
    return read_record(v, "struct Mods",
                       {{"shift", [&](const Value& x) { return read_bool(x, m.shift); }},
                        {"ctrl", [&](const Value& x) { return read_bool(x, m.ctrl); }},
                        {"alt", [&](const Value& x) { return read_bool(x, m.alt); }},
                        {"meta", [&](const Value& x) { return read_bool(x, m.meta); }}});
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

  bool read_event(const Value& v, Event& ev) {
    static constexpr std::string_view names[] = {"Key", "Shift", "Modifier", "Blur", "Before"};
    std::size_t i = 0;
    const Value* content = nullptr;
    if (!read_enum(v, names, i, content)) return false;
    switch (i) {
      case 0: {
        if (!need_content(v, content, true)) return false;
        EventKey k;
        if (!read_record(*content, "struct variant Event::Key",
                         {{"key", [&](const Value& x) { return read_key(x, k.key); }},
                          {"mods", [&](const Value& x) { return read_mods(x, k.mods); }}}))
          return false;
        ev = k;
        return true;
      }
      case 1: {
        if (!need_content(v, content, true)) return false;
        EventShift s;
        if (!read_record(*content, "struct variant Event::Shift",
                         {{"left", [&](const Value& x) { return read_bool(x, s.left); }},
                          {"down", [&](const Value& x) { return read_bool(x, s.down); }},
                          {"mods", [&](const Value& x) { return read_mods(x, s.mods); }}}))
          return false;
        ev = s;
        return true;
      }
      case 2:
        if (!unit_content(content)) return false;
        ev = EventModifier{};
        return true;
      case 3:
        if (!unit_content(content)) return false;
        ev = EventBlur{};
        return true;
      default: {
        if (!need_content(v, content, false)) return false;
        EventBefore b;
        if (!content->is_null()) {
          char32_t c = 0;
          if (!read_char(*content, c)) return false;
          b.ch = c;
        }
        ev = b;
        return true;
      }
    }
  }

  bool read_gloss(const Value& v, GlossLine& g) {
    return read_record(v, "struct GlossLine",
                       {{"english", [&](const Value& x) { return read_string(x, g.english); }},
                        {"phonetic", [&](const Value& x) { return read_string(x, g.phonetic); }},
                        {"level", [&](const Value& x) { return read_string(x, g.level); }},
                        {"starred", [&](const Value& x) { return read_bool(x, g.starred); }}});
  }

  bool read_item(const Value& v, PanelItem& item) {
    return read_record(v, "struct PanelItem",
                       {{"text", [&](const Value& x) { return read_string(x, item.text); }},
                        {"hint",
                         [&](const Value& x) {
                           if (x.is_null()) return item.hint.reset(), true;
                           std::string s;
                           if (!read_string(x, s)) return false;
                           item.hint = std::move(s);
                           return true;
                         },
                         true}});
  }

  bool read_panel(const Value& v, Panel& p) {
    return read_record(v, "struct Panel",
                       {{"items",
                         [&](const Value& x) {
                           if (!x.is_array()) return invalid_type(x, "a sequence");
                           for (const Value& e : *x.as_array()) {
                             PanelItem item;
                             if (!read_item(e, item)) return false;
                             p.items.push_back(std::move(item));
                           }
                           return true;
                         }},
                        {"page_offset", [&](const Value& x) { return read_u64(x, p.page_offset); }},
                        {"total", [&](const Value& x) { return read_u64(x, p.total); }},
                        {"has_prev", [&](const Value& x) { return read_bool(x, p.has_prev); }},
                        {"has_next", [&](const Value& x) { return read_bool(x, p.has_next); }},
                        {"associations", [&](const Value& x) { return read_bool(x, p.associations); }},
                        {"no_first", [&](const Value& x) { return read_bool(x, p.no_first); }, true},
                        {"gloss",
                         [&](const Value& x) {
                           if (x.is_null()) return p.gloss.reset(), true;
                           GlossLine g;
                           if (!read_gloss(x, g)) return false;
                           p.gloss = std::move(g);
                           return true;
                         },
                         true}});
  }

  bool read_action(const Value& v, Action& a) {
    static constexpr std::string_view names[] = {"Composition", "Commit", "ShowPanel", "HidePanel", "Indicator"};
    std::size_t i = 0;
    const Value* content = nullptr;
    if (!read_enum(v, names, i, content)) return false;
    if (i == 3) {
      if (!unit_content(content)) return false;
      a = ActionHidePanel{};
      return true;
    }
    if (!need_content(v, content, false)) return false;
    if (i == 2) {
      Panel p;
      if (!read_panel(*content, p)) return false;
      a = ActionShowPanel{std::move(p)};
      return true;
    }
    std::string s;
    if (!read_string(*content, s)) return false;
    if (i == 0)
      a = ActionComposition{std::move(s)};
    else if (i == 1)
      a = ActionCommit{std::move(s)};
    else
      a = ActionIndicator{std::move(s)};
    return true;
  }

  bool read_output(const Value& v, Output& o, std::string_view expected = "struct Output") {
    return read_record(v, expected,
                       {{"handled", [&](const Value& x) { return read_bool(x, o.handled); }},
                        {"actions", [&](const Value& x) {
                           if (!x.is_array()) return invalid_type(x, "a sequence");
                           for (const Value& e : *x.as_array()) {
                             Action a;
                             if (!read_action(e, a)) return false;
                             o.actions.push_back(std::move(a));
                           }
                           return true;
                         }}});
  }

  bool read_ui(const Value& v, Ui& u) {
    u = Ui{};
    return read_record(v, "struct Ui",
                       {{"vertical", [&](const Value& x) { return read_bool(x, u.vertical); }},
                        {"font_px", [&](const Value& x) { return read_i32(x, u.font_px); }},
                        {"chinese", [&](const Value& x) { return read_bool(x, u.chinese); }},
                        {"gloss", [&](const Value& x) { return read_bool(x, u.gloss); }, true},
                        {"punctuation", [&](const Value& x) { return read_bool(x, u.punctuation); }, true},
                        {"pinyin", [&](const Value& x) { return read_bool(x, u.pinyin); }, true},
                        {"verbose_perf", [&](const Value& x) { return read_bool(x, u.verbose_perf); }, true},
                        {"traditional", [&](const Value& x) { return read_bool(x, u.traditional); }, true}});
  }

  bool read_response(const Value& v, Response& r) {
    static constexpr std::string_view names[] = {"Wants", "Output", "Ok", "Text"};
    std::size_t i = 0;
    const Value* content = nullptr;
    if (!read_enum(v, names, i, content)) return false;
    switch (i) {
      case 0: {
        if (!need_content(v, content, false)) return false;
        RespWants w;
        if (!read_bool(*content, w.value)) return false;
        r = w;
        return true;
      }
      case 1: {
        if (!need_content(v, content, true)) return false;
        RespOutput o;
        if (!read_record(*content, "struct variant Response::Output",
                         {{"out", [&](const Value& x) { return read_output(x, o.out); }},
                          {"ui", [&](const Value& x) { return read_ui(x, o.ui); }}}))
          return false;
        r = std::move(o);
        return true;
      }
      case 2:
        if (!unit_content(content)) return false;
        r = RespOk{};
        return true;
      default: {
        if (!need_content(v, content, false)) return false;
        RespText t;
        if (!read_string(*content, t.text)) return false;
        r = std::move(t);
        return true;
      }
    }
  }

  template <typename T>
  bool read_ev_now(const Value& content, std::string_view expected, Request& r) {
    T t;
    if (!read_record(content, expected,
                     {{"ev", [&](const Value& x) { return read_event(x, t.ev); }},
                      {"now", [&](const Value& x) { return read_f64(x, t.now); }}}))
      return false;
    r = std::move(t);
    return true;
  }

  bool read_request(const Value& v, Request& r) {
    static constexpr std::string_view names[] = {"Wants",        "TestKey",    "Process", "ToggleMode",
                                                 "ClearLearned", "ResetStats", "Quit",    "TelemetryPreview",
                                                 "Library",      "UserWords"};
    std::size_t i = 0;
    const Value* content = nullptr;
    if (!read_enum(v, names, i, content)) return false;
    switch (i) {
      case 0:
        return need_content(v, content, true) && read_ev_now<ReqWants>(*content, "struct variant Request::Wants", r);
      case 1:
        return need_content(v, content, true) &&
               read_ev_now<ReqTestKey>(*content, "struct variant Request::TestKey", r);
      case 2:
        return need_content(v, content, true) &&
               read_ev_now<ReqProcess>(*content, "struct variant Request::Process", r);
      case 3: {
        if (!need_content(v, content, true)) return false;
        ReqToggleMode t;
        if (!read_record(*content, "struct variant Request::ToggleMode",
                         {{"now", [&](const Value& x) { return read_f64(x, t.now); }}}))
          return false;
        r = t;
        return true;
      }
      case 4:
        return unit_content(content) && (r = ReqClearLearned{}, true);
      case 5:
        return unit_content(content) && (r = ReqResetStats{}, true);
      case 6:
        return unit_content(content) && (r = ReqQuit{}, true);
      case 7:
        return unit_content(content) && (r = ReqTelemetryPreview{}, true);
      case 8: {
        if (!need_content(v, content, false)) return false;
        // The operation's own reader takes the last of repeated keys; on the
        // wire a key given twice is refused, as in every other record.
        if (!refuse_repeated_keys(*content)) return false;
        auto op = op_from_json(*content);
        if (!op) return fail(*content, op.error().message);
        r = ReqLibrary{std::move(op.value())};
        return true;
      }
      default: {
        if (!need_content(v, content, true)) return false;
        ReqUserWords u;
        if (!read_record(*content, "struct variant Request::UserWords",
                         {{"query", [&](const Value& x) { return read_string(x, u.query); }}}))
          return false;
        r = std::move(u);
        return true;
      }
    }
  }
};

Result<Value> parse_payload(std::string_view text) {
  json::ParseOptions opt;
  opt.max_depth = 128;
  opt.allow_bom = false;  // a frame is JSON text alone
  // Duplicate keys are judged per record: a known field twice is refused,
  // an unknown key may repeat.
  opt.duplicates = json::Duplicates::KeepAll;
  return json::parse(text, opt);
}

template <typename T, typename F>
Result<T> read_text(std::string_view text, F&& read) {
  auto v = parse_payload(text);
  if (!v) return v.error();
  Reader r{text, std::nullopt};
  T out{};
  if (!read(r, v.value(), out)) return *r.err;
  return out;
}

}  // namespace

void write_event(std::string& out, const Event& ev) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, EventKey>) {
          out += "{\"Key\":{\"key\":";
          write_key(out, e.key);
          out += ",\"mods\":";
          write_mods(out, e.mods);
          out += "}}";
        } else if constexpr (std::is_same_v<T, EventShift>) {
          out += "{\"Shift\":{\"left\":";
          put_bool(out, e.left);
          out += ",\"down\":";
          put_bool(out, e.down);
          out += ",\"mods\":";
          write_mods(out, e.mods);
          out += "}}";
        } else if constexpr (std::is_same_v<T, EventModifier>) {
          out += "\"Modifier\"";
        } else if constexpr (std::is_same_v<T, EventBlur>) {
          out += "\"Blur\"";
        } else {
          out += "{\"Before\":";
          if (e.ch)
            put_char(out, *e.ch);
          else
            out += "null";
          out += '}';
        }
      },
      ev);
}

void write_output(std::string& out, const Output& o) {
  out += "{\"handled\":";
  put_bool(out, o.handled);
  out += ",\"actions\":[";
  for (std::size_t i = 0; i < o.actions.size(); ++i) {
    if (i) out += ',';
    write_action(out, o.actions[i]);
  }
  out += "]}";
}

void write_ui(std::string& out, const Ui& u) {
  out += "{\"vertical\":";
  put_bool(out, u.vertical);
  out += ",\"font_px\":" + std::to_string(u.font_px);
  out += ",\"chinese\":";
  put_bool(out, u.chinese);
  out += ",\"gloss\":";
  put_bool(out, u.gloss);
  out += ",\"punctuation\":";
  put_bool(out, u.punctuation);
  out += ",\"pinyin\":";
  put_bool(out, u.pinyin);
  out += ",\"verbose_perf\":";
  put_bool(out, u.verbose_perf);
  out += ",\"traditional\":";
  put_bool(out, u.traditional);
  out += '}';
}

std::string to_json(const Event& event) {
  std::string out;
  write_event(out, event);
  return out;
}

std::string to_json(const Output& output) {
  std::string out;
  write_output(out, output);
  return out;
}

std::string to_json(const Request& request) {
  std::string out;
  out.reserve(128);
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReqWants>)
          write_ev_now(out, "Wants", r.ev, r.now);
        else if constexpr (std::is_same_v<T, ReqTestKey>)
          write_ev_now(out, "TestKey", r.ev, r.now);
        else if constexpr (std::is_same_v<T, ReqProcess>)
          write_ev_now(out, "Process", r.ev, r.now);
        else if constexpr (std::is_same_v<T, ReqToggleMode>) {
          out += "{\"ToggleMode\":{\"now\":";
          put_f64(out, r.now);
          out += "}}";
        } else if constexpr (std::is_same_v<T, ReqClearLearned>)
          out += "\"ClearLearned\"";
        else if constexpr (std::is_same_v<T, ReqResetStats>)
          out += "\"ResetStats\"";
        else if constexpr (std::is_same_v<T, ReqQuit>)
          out += "\"Quit\"";
        else if constexpr (std::is_same_v<T, ReqTelemetryPreview>)
          out += "\"TelemetryPreview\"";
        else if constexpr (std::is_same_v<T, ReqLibrary>) {
          out += "{\"Library\":";
          out += to_json_text(r.op);
          out += '}';
        } else {
          out += "{\"UserWords\":{\"query\":";
          put_str(out, r.query);
          out += "}}";
        }
      },
      request);
  return out;
}

std::string to_json(const Response& response) {
  std::string out;
  out.reserve(128);
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, RespWants>) {
          out += "{\"Wants\":";
          put_bool(out, r.value);
          out += '}';
        } else if constexpr (std::is_same_v<T, RespOutput>) {
          out += "{\"Output\":{\"out\":";
          write_output(out, r.out);
          out += ",\"ui\":";
          write_ui(out, r.ui);
          out += "}}";
        } else if constexpr (std::is_same_v<T, RespOk>) {
          out += "\"Ok\"";
        } else {
          out += "{\"Text\":";
          put_str(out, r.text);
          out += '}';
        }
      },
      response);
  return out;
}

Result<Request> request_from_json(std::string_view payload) {
  return read_text<Request>(payload, [](Reader& r, const Value& v, Request& out) { return r.read_request(v, out); });
}
Result<Response> response_from_json(std::string_view payload) {
  return read_text<Response>(payload, [](Reader& r, const Value& v, Response& out) { return r.read_response(v, out); });
}
Result<Event> event_from_json(std::string_view text) {
  return read_text<Event>(text, [](Reader& r, const Value& v, Event& out) { return r.read_event(v, out); });
}
Result<Output> output_from_json(std::string_view text) {
  return read_text<Output>(text, [](Reader& r, const Value& v, Output& out) { return r.read_output(v, out); });
}
Result<Ui> ui_from_json(std::string_view text) {
  return read_text<Ui>(text, [](Reader& r, const Value& v, Ui& out) { return r.read_ui(v, out); });
}

std::string request_encode(const Request& request) { return frame_encode(to_json(request)); }
std::string response_encode(const Response& response) { return frame_encode(to_json(response)); }
Result<Response> response_decode(std::string_view payload) { return response_from_json(payload); }
Result<Request> request_decode(std::string_view payload) { return request_from_json(payload); }

}  // namespace kovra::ipc
