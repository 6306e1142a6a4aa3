/*
 * Windows side of the text service: attaching its sinks on activation, turning key tests into
 * engine questions, following the focused document's top context with a text-edit sink, and
 * detaching again. Activate and ActivateEx share activate, and Deactivate undoes it; OnSetFocus
 * for a document moves the text-edit sink. Only OnTestKeyDown can eat a key; the other key
 * callbacks always answer not eaten. Each callback that does work runs inside guarded, so an
 * exception is logged and never reaches the host.
 */
#include <string>

#include "desktop/crash.h"
#include "engine.h"
#include "keys.h"
#include "kovra/base/version.h"
#include "text_service.h"

namespace kovra::tip {
namespace {

using win::ComPtr;

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// A character from the keyboard layout; the layout's state is not changed
// (a dead key gives none: it does not produce exactly one unit).
std::optional<char32_t> vk_to_char(std::uint32_t vk, std::uint64_t lparam, const Mods& mods) {
  // With Ctrl or Alt held the layout is not asked; shortcut_char gives a fixed character, so
  // shortcuts do not depend on the layout.
  if (mods.ctrl || mods.alt) return shortcut_char(vk, mods.shift);
  BYTE state[256];
  if (!GetKeyboardState(state)) return std::nullopt;
  WCHAR buf[8];
  int n = ToUnicodeEx(vk, scan_code(lparam), state, buf, 8, 4, GetKeyboardLayout(0));
  // A dead key gives a negative count and some keys give more than one unit; both give none.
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
    // Logging may itself throw; that is swallowed too, since an exception leaving a noexcept
    // function ends the program.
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
  // GetKeyState reads the state as of the message being handled, tested by its high bit.
  m.shift = key_down(VK_SHIFT);
  m.ctrl = key_down(VK_CONTROL);
  m.alt = key_down(VK_MENU);
  m.meta = key_down(VK_LWIN) || key_down(VK_RWIN);
  return m;
}

std::optional<Event> translate_key(std::uint32_t vk, std::uint64_t lparam) {
  if (is_modifier_vk(vk)) return std::nullopt;
  Mods mods = current_mods();
  // Named keys are tried before the layout, so space becomes a character key without asking it.
  if (auto k = named_key(vk)) return EventKey{*k, mods};
  if (auto c = vk_to_char(vk, lparam, mods)) return EventKey{Key::character(*c), mods};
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
  // Only a VT_I4 counts; a compartment holding any other type reads as not set.
  bool set = v.vt == VT_I4 && v.lVal != 0;
  VariantClear(&v);
  return set;
}

// Either compartment being set makes every key pass unhandled.
bool context_refuses_keys(ITfContext* context) {
  return context_flag_set(context, GUID_COMPARTMENT_KEYBOARD_DISABLED) ||
         context_flag_set(context, GUID_COMPARTMENT_EMPTYCONTEXT);
}

TextService::TextService() = default;
TextService::~TextService() = default;

void* TextService::interface_for(REFIID riid) {
  // Both processor interfaces return the same pointer, since the Ex interface extends the plain
  // one.
  if (riid == win::IID_ITfTextInputProcessorEx || riid == IID_ITfTextInputProcessor)
    return static_cast<win::ITfTextInputProcessorEx*>(this);
  if (riid == IID_ITfKeyEventSink) return static_cast<ITfKeyEventSink*>(this);
  if (riid == IID_ITfThreadMgrEventSink) return static_cast<ITfThreadMgrEventSink*>(this);
  if (riid == IID_ITfCompositionSink) return static_cast<ITfCompositionSink*>(this);
  if (riid == IID_ITfTextEditSink) return static_cast<ITfTextEditSink*>(this);
  return nullptr;
}

HRESULT TextService::activate(ITfThreadMgr* thread_mgr, TfClientId client_id) {
  if (!thread_mgr) return E_POINTER;
  client_id_ = client_id;

  ComPtr<ITfKeystrokeMgr> keystrokes;
  HRESULT hr = thread_mgr->QueryInterface(IID_ITfKeystrokeMgr, reinterpret_cast<void**>(keystrokes.put()));
  // The key sink is advised first; if that fails nothing has been advised and the error returns at
  // once.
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
  // A failed open compartment is only logged; activation still goes on.
  if (FAILED(hr)) tip_log("open compartment: " + win::hresult_text(hr));

  ComPtr<ITfDocumentMgr> focus;
  if (SUCCEEDED(thread_mgr->GetFocus(focus.put())) && focus) advise_text_edit_sink(focus.get());

  // thread_mgr_ is set last, once both sinks are advised; Deactivate unadvises only when it is
  // set.
  thread_mgr_ = ComPtr<ITfThreadMgr>::share(thread_mgr);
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

HRESULT STDMETHODCALLTYPE TextService::Deactivate() {
  return guarded("deactivate", [&] {
    // Moving the pointer out makes a second Deactivate find nothing and skip the unadvising.
    ComPtr<ITfThreadMgr> tm = std::move(thread_mgr_);
    if (tm) {
      // A null document drops the text-edit sink without advising a new one.
      advise_text_edit_sink(nullptr);
      ComPtr<ITfKeystrokeMgr> keystrokes;
      if (SUCCEEDED(tm->QueryInterface(IID_ITfKeystrokeMgr, reinterpret_cast<void**>(keystrokes.put()))))
        (void)keystrokes->UnadviseKeyEventSink(client_id_);
      ComPtr<ITfSource> source;
      if (SUCCEEDED(tm->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(source.put()))))
        (void)source->UnadviseSink(thread_sink_cookie_);
      thread_sink_cookie_ = TF_INVALID_COOKIE;
    }
    tip_log("deactivated");
    return S_OK;
  });
}

void TextService::advise_text_edit_sink(ITfDocumentMgr* doc) {
  if (edit_source_) {
    (void)edit_source_->UnadviseSink(edit_cookie_);
    edit_source_.reset();
    edit_cookie_ = TF_INVALID_COOKIE;
  }
  // Any change of context makes the character before the caret unknown again.
  last_before_ = -2;
  if (!doc) return;
  ComPtr<ITfContext> top;
  if (FAILED(doc->GetTop(top.put())) || !top) return;
  ComPtr<ITfSource> source;
  if (FAILED(top->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(source.put()))) || !source) return;
  DWORD cookie = TF_INVALID_COOKIE;
  // The source and cookie are kept only when advising succeeded, so a set edit_source_ always has
  // a sink to remove.
  if (SUCCEEDED(source->AdviseSink(IID_ITfTextEditSink, static_cast<ITfTextEditSink*>(this), &cookie))) {
    edit_source_ = std::move(source);
    edit_cookie_ = cookie;
  }
}

HRESULT STDMETHODCALLTYPE TextService::OnSetFocus(BOOL) { return S_OK; }

HRESULT TextService::test_key_down(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  if (!context || context_refuses_keys(context)) return S_OK;
  const auto vk = static_cast<std::uint32_t>(wparam);
  const auto lp = static_cast<std::uint64_t>(lparam);
  // Modifiers are never eaten, and a key that translates to nothing is passed without a timing
  // record.
  if (is_modifier_vk(vk)) return S_OK;
  auto event = translate_key(vk, lp);
  if (!event) return S_OK;
  // queue_wait opens the timing record; a passed key closes it at once, while an eaten key leaves
  // it open for the later stages.
  key_timing().queue_wait();
  const double start = monotonic_ms();
  const bool eat = engine().test_key(*event, unix_time_now());
  key_timing().stage(kStageTest, monotonic_ms() - start);
  if (!eat) key_timing().key_passed(monotonic_ms() - start);
  *eaten = eat ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnTestKeyDown(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) {
  // eaten is set to FALSE before guarded runs, so an early return or an exception leaves the key
  // not eaten.
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return guarded("key test", [&] { return test_key_down(context, wparam, lparam, eaten); });
}

HRESULT STDMETHODCALLTYPE TextService::OnKeyDown(ITfContext*, WPARAM, LPARAM, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnTestKeyUp(ITfContext*, WPARAM, LPARAM, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TextService::OnKeyUp(ITfContext*, WPARAM, LPARAM, BOOL* eaten) {
  if (!eaten) return E_INVALIDARG;
  *eaten = FALSE;
  return S_OK;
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
    // When focus moves to another document, the text-edit sink moves to that document's top
    // context; a null focus only removes it.
    advise_text_edit_sink(focus);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE TextService::OnCompositionTerminated(TfEditCookie, ITfComposition*) { return S_OK; }

HRESULT STDMETHODCALLTYPE TextService::OnEndEdit(ITfContext*, TfEditCookie, ITfEditRecord*) { return S_OK; }

}  // namespace kovra::tip
