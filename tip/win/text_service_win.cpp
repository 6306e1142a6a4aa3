#include "text_service.h"

#include <string>
#include <utility>

#include "desktop/crash.h"
#include "engine.h"
#include "idle_win.h"
#include "kovra/base/version.h"
#include "tip/keys.h"
#include "ui_win.h"

namespace kovra::tip {
namespace {

using win::ComPtr;

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The modifiers as a snapshot of the keyboard state holds them.
Mods mods_of(const BYTE (&state)[256]) {
  auto down = [&](int vk) { return (state[vk] & 0x80) != 0; };
  Mods m;
  m.shift = down(VK_SHIFT);
  m.ctrl = down(VK_CONTROL);
  m.alt = down(VK_MENU);
  m.meta = down(VK_LWIN) || down(VK_RWIN);
  return m;
}

// A character from the keyboard layout; the layout's state is not changed
// (a dead key gives none: it does not produce exactly one unit).
std::optional<char32_t> vk_to_char(std::uint32_t vk, std::uint64_t lparam, const Mods& mods, const BYTE (&state)[256]) {
  if (mods.ctrl || mods.alt) return shortcut_char(vk, mods.shift);
  WCHAR buf[8];
  int n = ToUnicodeEx(vk, scan_code(lparam), state, buf, 8, 4, GetKeyboardLayout(0));
  if (n != 1) return std::nullopt;
  return typed_unit(static_cast<char16_t>(buf[0]));
}

// The framework's callbacks must not let an exception reach the host: a key
// is then simply not eaten (its answer was set before), anything else fails
// with `on_failure`.
template <typename F>
HRESULT guarded(const char* what, F&& f, HRESULT on_failure = S_OK) noexcept {
  try {
    return f();
  } catch (...) {
    try {
      tip_log(std::string(what) + ": internal failure");
    } catch (...) {
    }
    return on_failure;
  }
}

}  // namespace

Mods current_mods() {
  Mods m;
  m.shift = key_down(VK_SHIFT);
  m.ctrl = key_down(VK_CONTROL);
  m.alt = key_down(VK_MENU);
  m.meta = key_down(VK_LWIN) || key_down(VK_RWIN);
  return m;
}

std::optional<Event> translate_key(std::uint32_t vk, std::uint64_t lparam) {
  if (is_modifier_vk(vk)) return std::nullopt;
  // One snapshot of the key state answers both the modifiers and the
  // layout: each look at it is a call into the window system.
  BYTE state[256];
  if (!GetKeyboardState(state)) {
    if (auto k = named_key(vk)) return EventKey{*k, current_mods()};
    return std::nullopt;
  }
  const Mods mods = mods_of(state);
  if (auto k = named_key(vk)) return EventKey{*k, mods};
  if (auto c = vk_to_char(vk, lparam, mods, state)) return EventKey{Key::character(*c), mods};
  return std::nullopt;
}

bool context_flag_set(ITfContext* context, const GUID& compartment) {
  if (!context) return false;
  ComPtr<ITfCompartmentMgr> mgr;
  if (FAILED(context->QueryInterface(IID_ITfCompartmentMgr, reinterpret_cast<void**>(mgr.put()))) || !mgr) return false;
  ComPtr<ITfCompartment> c;
  if (FAILED(mgr->GetCompartment(compartment, c.put())) || !c) return false;
  VARIANT v;
  VariantInit(&v);
  if (FAILED(c->GetValue(&v))) return false;
  bool set = v.vt == VT_I4 && v.lVal != 0;
  VariantClear(&v);
  return set;
}

bool context_refuses_keys(ITfContext* context) {
  return context_flag_set(context, GUID_COMPARTMENT_KEYBOARD_DISABLED) ||
         context_flag_set(context, GUID_COMPARTMENT_EMPTYCONTEXT);
}

TextService::TextService() = default;
TextService::~TextService() {
  // The framework may hold the button longer than this object.
  if (langbar_button_) langbar_button_->detach();
}

void* TextService::interface_for(REFIID riid) {
  if (riid == win::IID_ITfTextInputProcessorEx || riid == IID_ITfTextInputProcessor)
    return static_cast<win::ITfTextInputProcessorEx*>(this);
  if (riid == IID_ITfKeyEventSink) return static_cast<ITfKeyEventSink*>(this);
  if (riid == IID_ITfThreadMgrEventSink) return static_cast<ITfThreadMgrEventSink*>(this);
  if (riid == IID_ITfCompositionSink) return static_cast<ITfCompositionSink*>(this);
  if (riid == IID_ITfTextEditSink) return static_cast<ITfTextEditSink*>(this);
  if (riid == IID_ITfThreadFocusSink) return static_cast<ITfThreadFocusSink*>(this);
  return nullptr;
}

HRESULT TextService::activate(ITfThreadMgr* thread_mgr, TfClientId client_id) {
  if (!thread_mgr) return E_POINTER;
  client_id_ = client_id;

  ComPtr<ITfKeystrokeMgr> keystrokes;
  HRESULT hr = thread_mgr->QueryInterface(IID_ITfKeystrokeMgr, reinterpret_cast<void**>(keystrokes.put()));
  if (SUCCEEDED(hr)) hr = keystrokes->AdviseKeyEventSink(client_id, static_cast<ITfKeyEventSink*>(this), TRUE);
  if (FAILED(hr)) return hr;

  ComPtr<ITfSource> source;
  hr = thread_mgr->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(source.put()));
  if (SUCCEEDED(hr)) {
    hr = source->AdviseSink(IID_ITfThreadMgrEventSink, static_cast<ITfThreadMgrEventSink*>(this), &thread_sink_cookie_);
  }
  if (FAILED(hr)) {
    // A failed activation leaves nothing advised behind: the framework
    // drops the object without deactivating it.
    (void)keystrokes->UnadviseKeyEventSink(client_id);
    thread_sink_cookie_ = TF_INVALID_COOKIE;
    return hr;
  }
  // Without it a code left open when the user switches applications stays
  // open; the key sink's focus call still tells it where it is made.
  if (FAILED(source->AdviseSink(IID_ITfThreadFocusSink, static_cast<ITfThreadFocusSink*>(this), &thread_focus_cookie_)))
    thread_focus_cookie_ = TF_INVALID_COOKIE;
  keyboard_ = true;

  ComPtr<ITfCompartmentMgr> compartments;
  ComPtr<ITfCompartment> open;
  hr = thread_mgr->QueryInterface(IID_ITfCompartmentMgr, reinterpret_cast<void**>(compartments.put()));
  if (SUCCEEDED(hr)) hr = compartments->GetCompartment(GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, open.put());
  if (SUCCEEDED(hr)) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 1;
    hr = open->SetValue(client_id, &v);
  }
  if (FAILED(hr)) tip_log("open compartment: " + win::hresult_text(hr));

  ComPtr<ITfLangBarItemMgr> items;
  hr = thread_mgr->QueryInterface(IID_ITfLangBarItemMgr, reinterpret_cast<void**>(items.put()));
  if (FAILED(hr) || !items) {
    tip_log("no langbar item manager: " + win::hresult_text(FAILED(hr) ? hr : E_NOINTERFACE));
  } else {
    auto button = ComPtr<LangBarButton>::adopt(
        new LangBarButton([this](const EngineAnswer& answer) { apply_answer(focused_context().get(), answer); }));
    hr = items->AddItem(static_cast<win::ITfLangBarItemButton*>(button.get()));
    if (FAILED(hr)) {
      tip_log("input indicator: " + win::hresult_text(hr));
      button->detach();
    } else {
      langbar_button_ = std::move(button);
    }
  }

  ComPtr<ITfDocumentMgr> focus;
  if (SUCCEEDED(thread_mgr->GetFocus(focus.put())) && focus) advise_text_edit_sink(focus.get());

  thread_mgr_ = ComPtr<ITfThreadMgr>::share(thread_mgr);
  set_key_sender(KeySender([self = ComPtr<TextService>::share(this)](const Event& e) { self->deliver_key(e); }));
  engine().warm_up();
  tip_log("activated");
  desktop::crash_install_hook("tarnix.dll", kVersion);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::Activate(ITfThreadMgr* thread_mgr, TfClientId client_id) {
  return guarded(
      "activate", [&] { return activate(thread_mgr, client_id); }, E_UNEXPECTED);
}

HRESULT STDMETHODCALLTYPE TextService::ActivateEx(ITfThreadMgr* thread_mgr, TfClientId client_id, DWORD) {
  return guarded(
      "activate", [&] { return activate(thread_mgr, client_id); }, E_UNEXPECTED);
}

HRESULT TextService::deactivate() {
  // Clearing the key sender drops its reference, which may be the last one
  // but the framework's: this object must outlive the call.
  ComPtr<TextService> keep = ComPtr<TextService>::share(this);
  // Switching away in the middle of a code is leaving the document: left
  // open, the code would take the keys typed after the next activation.
  if (thread_mgr_)
    leave_document();
  else
    panel_hide_if_shown();
  set_key_sender(std::nullopt);
  ComPtr<ITfThreadMgr> tm = std::move(thread_mgr_);
  if (tm) {
    advise_text_edit_sink(nullptr);
    if (ComPtr<LangBarButton> button = std::move(langbar_button_)) {
      button->detach();
      ComPtr<ITfLangBarItemMgr> items;
      if (SUCCEEDED(tm->QueryInterface(IID_ITfLangBarItemMgr, reinterpret_cast<void**>(items.put()))) && items)
        (void)items->RemoveItem(static_cast<win::ITfLangBarItemButton*>(button.get()));
    }
    ComPtr<ITfKeystrokeMgr> keystrokes;
    if (SUCCEEDED(tm->QueryInterface(IID_ITfKeystrokeMgr, reinterpret_cast<void**>(keystrokes.put()))))
      (void)keystrokes->UnadviseKeyEventSink(client_id_);
    ComPtr<ITfSource> source;
    if (SUCCEEDED(tm->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(source.put())))) {
      (void)source->UnadviseSink(thread_sink_cookie_);
      if (thread_focus_cookie_ != TF_INVALID_COOKIE) (void)source->UnadviseSink(thread_focus_cookie_);
    }
    thread_sink_cookie_ = TF_INVALID_COOKIE;
    thread_focus_cookie_ = TF_INVALID_COOKIE;
  }
  // Once this returns the framework ends what is still open itself.
  if (!left_.empty()) {
    tip_log("deactivated before a composition let go of was ended: the framework ends it");
    left_.clear();
  }
  // The thread's loop may never be idle again: what waits for it (the key
  // timing log's lines) is done now.
  run_idle_tasks_now();
  tip_log("deactivated");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::Deactivate() {
  return guarded("deactivate", [&] { return deactivate(); });
}

void TextService::advise_text_edit_sink(ITfDocumentMgr* doc) {
  if (edit_source_) {
    (void)edit_source_->UnadviseSink(edit_cookie_);
    edit_source_.reset();
    edit_cookie_ = TF_INVALID_COOKIE;
  }
  last_before_.forget();
  if (!doc) return;
  ComPtr<ITfContext> top;
  if (FAILED(doc->GetTop(top.put())) || !top) return;
  ComPtr<ITfSource> source;
  if (FAILED(top->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(source.put()))) || !source) return;
  DWORD cookie = TF_INVALID_COOKIE;
  if (SUCCEEDED(source->AdviseSink(IID_ITfTextEditSink, static_cast<ITfTextEditSink*>(this), &cookie))) {
    edit_source_ = std::move(source);
    edit_cookie_ = cookie;
  }
}

ComPtr<ITfContext> TextService::focused_context() {
  if (!thread_mgr_) return nullptr;
  ComPtr<ITfDocumentMgr> focus;
  if (FAILED(thread_mgr_->GetFocus(focus.put())) || !focus) return nullptr;
  ComPtr<ITfContext> top;
  if (FAILED(focus->GetTop(top.put())) || !top) return nullptr;
  if (context_refuses_keys(top.get())) return nullptr;
  return top;
}

bool TextService::process_event(ITfContext* context, const Event& event) {
  return process_event(context, event, unix_time_now());
}

bool TextService::process_event(ITfContext* context, const Event& event, double now) {
  const double start = monotonic_ms();
  EngineAnswer answer = engine().process(event, now);
  key_timing().stage(kStageBackend, monotonic_ms() - start);
  const bool ended = finish_lost_code();
  apply_answer(context, answer);
  // A key that ended a composition was meant for it: it does not reach the
  // application (see test_key_down).
  return answer.out.handled || (ended && std::holds_alternative<EventKey>(event));
}

void TextService::apply_answer(ITfContext* context, const EngineAnswer& answer) {
  const double start = monotonic_ms();
  typed_form_.follow(answer.out);
  std::vector<Action> edits = collect_edit_actions(answer.out.actions);
  bool caret_needed = false;
  bool window_actions = false;
  for (const Action& a : answer.out.actions) {
    caret_needed |= std::holds_alternative<ActionShowPanel>(a) || std::holds_alternative<ActionIndicator>(a);
    window_actions |= std::holds_alternative<ActionShowPanel>(a) || std::holds_alternative<ActionHidePanel>(a) ||
                      std::holds_alternative<ActionIndicator>(a);
  }
  if (context && (!edits.empty() || caret_needed)) {
    // A composition left open would refuse this one, or take its text.
    if (!left_.empty()) end_left_compositions();
    if (!edits.empty()) composition_context_ = ComPtr<ITfContext>::share(context);
    EditClosure closure;
    closure.edits = std::move(edits);
    closure.context = ComPtr<ITfContext>::share(context);
    closure.composition = composition_;
    closure.caret = caret_;
    closure.sink = ComPtr<ITfCompositionSink>::share(static_cast<ITfCompositionSink*>(this));
    const double t = monotonic_ms();
    const HRESULT hr = request_edit_session(context, client_id_, std::move(closure));
    key_timing().stage(kStageEdit, monotonic_ms() - t);
    if (FAILED(hr)) tip_log("edit session failed: " + win::hresult_text(hr));
  }

  const double t = monotonic_ms();
  for (const Action& a : answer.out.actions) {
    if (const auto* show = std::get_if<ActionShowPanel>(&a)) {
      panel_show(show->panel, *caret_, answer.ui.vertical, answer.ui.font_px);
    } else if (std::holds_alternative<ActionHidePanel>(a)) {
      panel_hide_if_shown();
    } else if (const auto* badge = std::get_if<ActionIndicator>(&a)) {
      badge_show(badge->text, *caret_);
    }
  }
  if (window_actions) key_timing().stage(kStagePanel, monotonic_ms() - t);
  key_timing().stage(kStageApply, monotonic_ms() - start);
  if (langbar_button_) langbar_button_->refresh();
}

void TextService::deliver_key(const Event& event) {
  ComPtr<ITfContext> context = focused_context();
  if (context) (void)process_event(context.get(), event);
}

HRESULT STDMETHODCALLTYPE TextService::OnSetFocus(BOOL foreground) {
  return guarded("keyboard focus", [&] {
    if (foreground)
      get_keyboard();
    else
      lose_keyboard();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE TextService::OnSetThreadFocus() {
  return guarded("thread focus", [&] {
    get_keyboard();
    return S_OK;
  });
}

void TextService::get_keyboard() {
  keyboard_ = true;
  // The user may have switched in another application meanwhile: the
  // button shows what the next key here is typed in.
  if (langbar_button_) langbar_button_->refresh();
}

HRESULT STDMETHODCALLTYPE TextService::OnKillThreadFocus() {
  return guarded("thread focus", [&] {
    lose_keyboard();
    return S_OK;
  });
}

void TextService::lose_keyboard() {
  tested_.reset();
  // The framework may tell it twice, through both sinks: one Blur.
  if (!keyboard_) return;
  keyboard_ = false;
  leave_document();
}

HRESULT TextService::test_key_down(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  tested_.reset();
  // Before the key reaches the application, which would type it into a
  // composition left open.
  if (!left_.empty()) end_left_compositions();
  if (!context || context_refuses_keys(context)) return S_OK;
  keyboard_ = true;
  const auto vk = static_cast<std::uint32_t>(wparam);
  const auto lp = static_cast<std::uint64_t>(lparam);
  if (is_shift_vk(vk)) {
    // Holding Shift repeats its press: only the first one is an event.
    if (was_down(lp)) return S_OK;
    const bool left = scan_code(lp) != kRightShiftScan;
    (void)process_event(context, EventShift{left, true, current_mods()});
    shift_presses_.pressed(left);
    return S_OK;
  }
  if (is_modifier_vk(vk)) {
    (void)process_event(context, EventModifier{});
    return S_OK;
  }
  auto event = translate_key(vk, lp);
  if (!event) return S_OK;
  key_timing().queue_wait();
  const double start = monotonic_ms();
  const bool eat = engine().test_key(*event, unix_time_now());
  key_timing().stage(kStageTest, monotonic_ms() - start);
  // Before the key goes to the application or starts a code.
  const bool ended = finish_lost_code();
  if (eat) {
    tested_ = TestedKey{wparam, lparam, *event};
  } else if (ended) {
    // The key was meant for the composition that just ended: Enter or Space
    // would have committed it, a digit picked from it. Passed on, it could
    // send a message typed halfway; it is eaten and does nothing more.
    panel_hide_if_shown();
    tested_ = TestedKey{wparam, lparam, *event, true};
  } else {
    if (current_mods().shift) (void)process_event(context, EventModifier{});
    if (!*composition_) panel_hide_if_shown();
    key_timing().key_passed(monotonic_ms() - start);
  }
  *eaten = (eat || ended) ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnTestKeyDown(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return guarded("key test", [&] { return test_key_down(context, wparam, lparam, eaten); });
}

HRESULT TextService::key_down(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  std::optional<TestedKey> tested = std::exchange(tested_, std::nullopt);
  if (!context || context_refuses_keys(context)) return S_OK;
  const bool same = tested && tested->vk == wparam && tested->lparam == lparam;
  if (same && tested->spent) {
    *eaten = TRUE;
    return S_OK;
  }
  std::optional<Event> event;
  if (same)
    event = std::move(tested->event);
  else
    event = translate_key(static_cast<std::uint32_t>(wparam), static_cast<std::uint64_t>(lparam));
  if (!event) return S_OK;
  const double start = monotonic_ms();
  const bool handled = process_event(context, *event);
  key_timing().stage(kStageKey, monotonic_ms() - start);
  *eaten = handled ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnKeyDown(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return guarded("key", [&] { return key_down(context, wparam, lparam, eaten); });
}

// A Shift tap is decided on its release: the test asks whether the engine
// wants it, and only then does the framework call the key-up itself. A
// release that is not wanted still ends its press in the processor.
HRESULT TextService::key_up(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten, bool test) {
  tested_.reset();
  if (!context || context_refuses_keys(context)) return S_OK;
  const auto vk = static_cast<std::uint32_t>(wparam);
  if (!is_shift_vk(vk)) return S_OK;
  Mods mods = current_mods();
  mods.shift = false;
  const EventShift release{scan_code(static_cast<std::uint64_t>(lparam)) != kRightShiftScan, false, mods};
  bool eat = false;
  if (test) {
    eat = test_shift_release(
        shift_presses_, release, unix_time_now(), [](const Event& e, double now) { return engine().wants(e, now); },
        [&](const Event& e, double now) { (void)process_event(context, e, now); });
  } else {
    (void)shift_presses_.take(release.left);
    eat = process_event(context, release);
  }
  *eaten = eat ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnTestKeyUp(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return guarded("key-up test", [&] { return key_up(context, wparam, lparam, eaten, true); });
}

HRESULT STDMETHODCALLTYPE TextService::OnKeyUp(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return guarded("key-up", [&] { return key_up(context, wparam, lparam, eaten, false); });
}

HRESULT STDMETHODCALLTYPE TextService::OnPreservedKey(ITfContext*, REFGUID, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnInitDocumentMgr(ITfDocumentMgr*) { return S_OK; }
HRESULT STDMETHODCALLTYPE TextService::OnUninitDocumentMgr(ITfDocumentMgr*) { return S_OK; }
HRESULT STDMETHODCALLTYPE TextService::OnPushContext(ITfContext*) { return S_OK; }
HRESULT STDMETHODCALLTYPE TextService::OnPopContext(ITfContext*) { return S_OK; }

HRESULT STDMETHODCALLTYPE TextService::OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr*) {
  return guarded("focus", [&] {
    tested_.reset();
    leave_document();
    advise_text_edit_sink(focus);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE TextService::OnCompositionTerminated(TfEditCookie, ITfComposition* composition) {
  return guarded("composition terminated", [&] {
    // One this service let go of is no news: the code typed since is not
    // the one that ended, and nothing is left to end.
    for (const auto& left : left_) {
      if (*left->cell && win::same_object(left->cell->get(), composition)) {
        left->cell->reset();
        std::erase_if(left_, [](const auto& l) { return l->done(); });
        return S_OK;
      }
    }
    if (*composition_ && !win::same_object(composition_->get(), composition)) return S_OK;
    // The application ended it: nothing is left to end.
    composition_->reset();
    leave_document();
    return S_OK;
  });
}

void TextService::finish_open_composition() {
  auto left = std::make_shared<LeftComposition>();
  left->cell = std::exchange(composition_, std::make_shared<CompositionCell>());
  left->context = std::exchange(composition_context_, nullptr);
  left->typed = typed_form_.text();
  typed_form_.forget();
  if (!left->done()) left_.push_back(std::move(left));
  end_left_compositions();
}

void TextService::end_left_compositions() {
  // A copy: a session run at once may call back into this object.
  const std::vector<std::shared_ptr<LeftComposition>> all = left_;
  for (const auto& left : all) {
    if (left->ending || left->done()) continue;
    if (const HRESULT hr = end_left_composition(client_id_, left); FAILED(hr))
      tip_log("a composition left open could not be ended yet (asked again at the next key or focus change): " +
              win::hresult_text(hr));
  }
  std::erase_if(left_, [](const auto& l) { return l->done(); });
}

bool TextService::finish_lost_code() {
  if (!engine().take_code_lost()) return false;
  // Neither shown nor about to be: a session still pending holds the cell.
  if (!*composition_ && composition_.use_count() == 1) return false;
  tip_log("the engine no longer holds the code of this document: its composition ends as it stands");
  finish_open_composition();
  return true;
}

void TextService::leave_document() {
  finish_open_composition();
  // Without a context: the edits of the answer are dropped; the document
  // keeps what the composition just ended left there.
  (void)process_event(nullptr, EventBlur{});
  panel_hide_if_shown();
  // The Blur made the processor forget what stands before the caret.
  last_before_.forget();
}

void TextService::end_edit(ITfContext* context, TfEditCookie cookie) {
  if (!context || *composition_ || context_refuses_keys(context)) return;
  TF_STATUS status{};
  if (FAILED(context->GetStatus(&status)) || (status.dwStaticFlags & TS_SS_TRANSITORY)) return;
  TF_SELECTION sel{};
  ULONG fetched = 0;
  if (FAILED(context->GetSelection(cookie, TF_DEFAULT_SELECTION, 1, &sel, &fetched)) || fetched == 0) return;
  ComPtr<ITfRange> selection = ComPtr<ITfRange>::adopt(sel.range);
  if (!selection) return;
  ComPtr<ITfRange> before;
  if (FAILED(selection->Clone(before.put())) || !before) return;
  if (FAILED(before->Collapse(cookie, TF_ANCHOR_START))) return;
  LONG moved = 0;
  if (FAILED(before->ShiftStart(cookie, -1, &moved, nullptr))) return;
  std::optional<char16_t> unit;
  if (moved != 0) {
    WCHAR read = 0;
    ULONG got = 0;
    if (SUCCEEDED(before->GetText(cookie, 0, &read, 1, &got)) && got == 1) unit = static_cast<char16_t>(read);
  }
  if (auto news = last_before_.news(before_caret_value(moved, unit))) (void)process_event(nullptr, *news);
}

HRESULT STDMETHODCALLTYPE TextService::OnEndEdit(ITfContext* context, TfEditCookie cookie, ITfEditRecord*) {
  const double start = monotonic_ms();
  HRESULT hr = guarded("end of edit", [&] {
    end_edit(context, cookie);
    return S_OK;
  });
  key_timing().stage(kStageEndEdit, monotonic_ms() - start);
  return hr;
}

}  // namespace kovra::tip
