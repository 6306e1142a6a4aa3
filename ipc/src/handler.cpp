#include "ipc/handler.h"

#include <algorithm>

#include "ipc/library_answers.h"
#include "kovra/base/text.h"

namespace kovra::ipc {

Ui ui_of(const Processor& p) {
  const Settings& s = p.settings;
  Ui ui;
  ui.vertical = s.candidate_layout == CandidateLayout::Vertical;
  ui.font_px = static_cast<std::int32_t>(s.candidate_font_size);
  ui.verbose_perf = s.verbose_perf_log;
  for (UserSwitch w : kAllUserSwitches) ui.on(w) = p.choice(w).on;
  if (p.switches.typing_word())
    ui.word = WordMode{p.switch_value(UserSwitch::Chinese), p.switch_value(UserSwitch::Pinyin)};
  return ui;
}

Response answer_in_switches(Processor& p, SwitchHome* home, double wall_now, const std::function<Response()>& answer) {
  if (!home) return answer();
  // Switches chosen elsewhere since (in another application, in-process or
  // on a server, or in the settings file) hold here too.
  (void)follow_switches(p, *home, wall_now);
  Response out = answer();
  // A switch this request flipped is the user's latest choice, unless a
  // later one was made meanwhile (the request ran late): the answer then
  // shows that one.
  if (follow_switches(p, *home, wall_now))
    if (auto* o = std::get_if<RespOutput>(&out)) o->ui = ui_of(p);
  return out;
}

namespace {
std::string fill(std::string_view tmpl, std::initializer_list<std::string> args) {
  std::string out;
  auto it = args.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl.compare(i, 2, "{}") == 0 && it != args.end()) {
      out += *it++;
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  return out;
}
std::string num(std::uint64_t n) { return std::to_string(n); }

// The start of 9999-12-31 UTC: a day later in no time zone.
constexpr double kLatestRequestTime = 253402214400.0;

// A typing request carries the client's clock, which becomes day keys and
// learned times: kept between 1970 and the end of 9999, so that no client can
// write a day of another length into the statistics. NaN is 1970.
double request_time(double now) {
  if (!(now > 0)) return 0;
  return now < kLatestRequestTime ? now : kLatestRequestTime;
}
}  // namespace

Outcome library_apply_op(Processor& p, const Op& op, double now) {
  Outcome o;
  o.ok = true;
  Engine& e = p.engine;
  if (auto* add = std::get_if<OpAddWord>(&op)) {
    std::string text(trim_white_space(add->text));
    if (text.empty()) {
      o.ok = false;
      return o;
    }
    if (auto code = e.add_word(text, PhraseSource::Manual, now)) {
      o.added = 1;
      o.message = fill("已添加「{}」，编码 {}", {text, *code});
    } else {
      o.ok = false;
      o.message = e.phrase_code(text) ? fill("无法添加「{}」：这个词已经在码表或用户词库里了。", {text})
                                      : fill("无法添加「{}」：需要两个或更多汉字，且每个字都在五笔码表里。", {text});
    }
  } else if (auto* rm = std::get_if<OpRemove>(&op)) {
    // Only words that were there count.
    for (const Item& item : rm->items) {
      if (item.demoted) {
        if (e.user_dict.is_demoted(item.code, item.text)) ++o.removed;
        e.user_dict.undemote(item.code, item.text);
      } else {
        if (e.user_dict.find(item.text)) ++o.removed;
        e.remove_word(item.text);
      }
    }
  } else if (std::holds_alternative<OpRemoveImported>(op)) {
    o.removed = e.remove_imported();
  } else if (auto* imp = std::get_if<OpImport>(&op)) {
    ImportCounts c = e.import_words(imp->words, imp->keep_unique, now);
    o.added = c.added;
    o.existing = c.existing;
    o.unencodable = c.unencodable;
    o.kept_unique = c.kept_unique;
    o.message = fill("新增 {} 个词，已有 {} 个，无法编码 {} 个，保留唯一码 {} 个",
                     {num(c.added), num(c.existing), num(c.unencodable), num(c.kept_unique)});
  } else if (auto* table = std::get_if<OpImportCodeTable>(&op)) {
    CodeTableCounts c = e.import_code_table(table->rows, now);
    o.added = c.added;
    o.existing = c.existing;
    o.conflicting = c.conflicting;
    o.invalid = c.invalid;
    o.message = fill("已导入 {} 条，码表里已有 {} 条，{} 条的词已有别的编码",
                     {num(c.added), num(c.existing), num(c.conflicting)});
    if (c.invalid > 0) o.message += fill("，{} 条编码或词语无效，没有导入", {num(c.invalid)});
  } else if (auto* disc = std::get_if<OpAddDiscovered>(&op)) {
    for (const std::string& w : disc->words)
      if (e.add_word(w, PhraseSource::Discovered, now)) ++o.added;
    o.message = fill("已添加 {} 个词", {num(o.added)});
  } else if (auto* vocab = std::get_if<OpAddVocab>(&op)) {
    GlossEntry entry{vocab->english, vocab->phonetic, vocab->level, ""};
    if (p.vocab.add(vocab->text, entry, now)) {
      o.added = 1;
      o.message = fill("已加入生词本：{}", {vocab->text});
    } else if (p.vocab.contains(vocab->text)) {
      o.message = fill("生词本里已有：{}", {vocab->text});
    } else {
      o.ok = false;  // a field the book's line format cannot hold
    }
  } else if (std::holds_alternative<OpClearLearned>(op)) {
    e.clear_learned();
  } else if (std::holds_alternative<OpResetStats>(op)) {
    p.stats.reset();
  }
  return o;
}

Outcome library_apply_and_save(Processor& p, const Op& op, double now) {
  Outcome o = library_apply_op(p, op, now);
  if (auto s = p.save(now); !s) {
    o.ok = false;
    o.message =
        o.message.empty() ? "保存失败：" + s.error().message : o.message + "（保存失败：" + s.error().message + "）";
  }
  return o;
}

namespace {

// The answer of each request, one function a request; `wall_now` is the
// server's clock.

Response answer(Processor& p, const ReqWants& r, double) { return RespWants{p.wants(r.ev, request_time(r.now))}; }

Response answer(Processor& p, const ReqTestKey& r, double) { return RespWants{p.test_key(r.ev, request_time(r.now))}; }

Response answer(Processor& p, const ReqProcess& r, double) {
  if (r.word) p.continue_word(*r.word);
  Output out = p.process(r.ev, request_time(r.now));
  return RespOutput{std::move(out), ui_of(p)};
}

Response answer(Processor& p, const ReqToggleMode& r, double) {
  Output out = p.toggle_mode(request_time(r.now));
  return RespOutput{std::move(out), ui_of(p)};
}

Response answer(Processor& p, const ReqClearLearned&, double wall_now) {
  p.engine.clear_learned();
  p.clear_learned_pinyin();
  p.english_user.clear();
  if (auto s = p.save(wall_now); !s) return RespText{"保存失败：" + s.error().message};
  return RespOk{};
}

Response answer(Processor& p, const ReqResetStats&, double) {
  p.stats.reset();
  if (auto s = p.stats.save(); !s) return RespText{"保存失败：" + s.error().message};
  return RespOk{};
}

// The server saves and ends; a processor alone has nothing to stop.
Response answer(Processor&, const ReqQuit&, double) { return RespOk{}; }

// The usage report is the server's; a processor alone has none to show.
Response answer(Processor&, const ReqTelemetryPreview&, double) { return RespText{""}; }

Response answer(Processor& p, const ReqLibrary& r, double wall_now) {
  return RespText{to_json_text(library_apply_and_save(p, r.op, wall_now))};
}

Response answer(Processor& p, const ReqUserWords& r, double) {
  return RespText{user_words_answer(p.engine.user_dict, r.query)};
}

Response answer(Processor& p, const ReqSwitches& r, double) {
  for (UserSwitch s : kAllUserSwitches)
    if (const auto& c = r.of(s)) (void)p.take_choice(s, Choice{c->on, request_time(c->at)});
  return RespOutput{Output{}, ui_of(p)};
}

template <class R>
concept Answered = requires(Processor& p, const R& r, double wall_now) {
  answer(p, r, wall_now);
};

}  // namespace

Response handle_request(Processor& p, const Request& request, double wall_now) {
  if (!(wall_now > 0)) wall_now = 0;
  return std::visit(
      [&](const auto& r) -> Response {
        static_assert(Answered<std::decay_t<decltype(r)>>, "every request needs its answer here");
        // A choice stamped beyond now would hold off every real choice
        // after it: one held from before the clock was set back is no
        // one's, and one this request made by a client's clock ahead of
        // ours is taken at its word only up to ours.
        p.switches.forget_beyond(wall_now);
        Response out = answer(p, r, wall_now);
        p.switches.stamp_no_later_than(wall_now);
        return out;
      },
      request);
}

Response handle_request(Processor& p, const Request& request) {
  return handle_request(p, request, platform::now_unix());
}

}  // namespace kovra::ipc
