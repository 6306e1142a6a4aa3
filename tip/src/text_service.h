// The text service object: one per activation of the input method on an
// application thread. It attaches itself to the thread (key sink,
// thread-manager sink, keyboard compartment, text-edit sink on the focused
// context), turns key tests into engine questions, and detaches again.
// Every method runs on the thread that activated it; none fails a key: on
// any problem the key is not eaten and the failure goes to "tip.log".
#pragma once

#include <msctf.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "desktop/win/com_object.h"
#include "desktop/win/tsf.h"
#include "kovra/input/events.h"

namespace kovra::tip {

class TextService final : public win::ComObject<TextService, win::ITfTextInputProcessorEx, ITfKeyEventSink,
                                                ITfThreadMgrEventSink, ITfCompositionSink, ITfTextEditSink> {
 public:
  TextService();
  void* interface_for(REFIID riid);

  // ITfTextInputProcessor / ITfTextInputProcessorEx
  HRESULT STDMETHODCALLTYPE Activate(ITfThreadMgr* thread_mgr, TfClientId client_id) override;
  HRESULT STDMETHODCALLTYPE ActivateEx(ITfThreadMgr* thread_mgr, TfClientId client_id, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;

  // ITfKeyEventSink
  HRESULT STDMETHODCALLTYPE OnSetFocus(BOOL foreground) override;
  HRESULT STDMETHODCALLTYPE OnTestKeyDown(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) override;
  HRESULT STDMETHODCALLTYPE OnTestKeyUp(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) override;
  HRESULT STDMETHODCALLTYPE OnKeyDown(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) override;
  HRESULT STDMETHODCALLTYPE OnKeyUp(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten) override;
  HRESULT STDMETHODCALLTYPE OnPreservedKey(ITfContext* context, REFGUID guid, BOOL* eaten) override;

  // ITfThreadMgrEventSink
  HRESULT STDMETHODCALLTYPE OnInitDocumentMgr(ITfDocumentMgr* doc) override;
  HRESULT STDMETHODCALLTYPE OnUninitDocumentMgr(ITfDocumentMgr* doc) override;
  HRESULT STDMETHODCALLTYPE OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr* previous) override;
  HRESULT STDMETHODCALLTYPE OnPushContext(ITfContext* context) override;
  HRESULT STDMETHODCALLTYPE OnPopContext(ITfContext* context) override;

  // ITfCompositionSink
  HRESULT STDMETHODCALLTYPE OnCompositionTerminated(TfEditCookie cookie, ITfComposition* composition) override;

  // ITfTextEditSink
  HRESULT STDMETHODCALLTYPE OnEndEdit(ITfContext* context, TfEditCookie cookie, ITfEditRecord* record) override;

 private:
  ~TextService() override;
  HRESULT activate(ITfThreadMgr* thread_mgr, TfClientId client_id);
  void advise_text_edit_sink(ITfDocumentMgr* doc);
  HRESULT test_key_down(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten);

  win::ComPtr<ITfThreadMgr> thread_mgr_;
  // The context whose text-edit sink is advised, with its cookie.
  win::ComPtr<ITfSource> edit_source_;
  DWORD edit_cookie_ = TF_INVALID_COOKIE;
  TfClientId client_id_ = 0;
  DWORD thread_sink_cookie_ = TF_INVALID_COOKIE;
  // The character before the caret as last sent: -2 unknown, -1 none.
  std::int32_t last_before_ = -2;
};

// Whether a compartment of the context holds a non-zero VT_I4; false on any
// failure.
bool context_flag_set(ITfContext* context, const GUID& compartment);
// The keyboard-disabled and empty-context compartments: no key is handled.
bool context_refuses_keys(ITfContext* context);
// Mods from the live keyboard state.
Mods current_mods();
// The Key event of a virtual key with its lParam; none for modifiers and keys
// that type nothing.
std::optional<Event> translate_key(std::uint32_t vk, std::uint64_t lparam);

}  // namespace kovra::tip
