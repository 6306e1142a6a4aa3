// The text service object: one per activation of the input method on an
// application thread. It attaches itself to the thread (key sink,
// thread-manager sink, keyboard compartment, language-bar button, text-edit
// sink on the focused context, the key sender of panel clicks), turns every
// key into engine questions and applies the answers to the document and the
// windows, and detaches again.
// Every method runs on the thread that activated it; none fails a key: on
// any problem the key is not eaten and the failure goes to "tip.log".
#pragma once

#include <msctf.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/win/com_object.h"
#include "desktop/win/tsf.h"
#include "edit_session_win.h"
#include "kovra/input/events.h"
#include "langbar_win.h"
#include "tip/engine_client.h"
#include "tip/key_flow.h"
#include "tip/view/panel_layout.h"

namespace kovra::tip {

class TextService final
    : public win::ComObject<TextService, win::ITfTextInputProcessorEx, ITfKeyEventSink, ITfThreadMgrEventSink,
                            ITfCompositionSink, ITfTextEditSink, ITfThreadFocusSink> {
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

  // ITfThreadFocusSink: the application's thread gains or loses the
  // keyboard (the user switches to another application and back).
  HRESULT STDMETHODCALLTYPE OnSetThreadFocus() override;
  HRESULT STDMETHODCALLTYPE OnKillThreadFocus() override;

  // Asks the engine about one event and applies its answer: the edits in
  // an edit session of `context` (dropped without one), then the windows.
  // Whether the key was handled.
  bool process_event(ITfContext* context, const Event& event);
  bool process_event(ITfContext* context, const Event& event, double now);
  // A click on the panel: the key it stands for, in the focused context.
  void deliver_key(const Event& event);

 private:
  ~TextService() override;
  HRESULT activate(ITfThreadMgr* thread_mgr, TfClientId client_id);
  HRESULT deactivate();
  void advise_text_edit_sink(ITfDocumentMgr* doc);
  HRESULT test_key_down(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten);
  HRESULT key_down(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten);
  HRESULT key_up(ITfContext* context, WPARAM wparam, LPARAM lparam, BOOL* eaten, bool test);
  void end_edit(ITfContext* context, TfEditCookie cookie);
  // What a focus change, losing the keyboard and deactivation do to an open
  // code: the composition ends in its document (what the user typed stays
  // there, as plain text), the processor drops the code with a Blur, and
  // the panel hides.
  void leave_document();
  // The thread lost the keyboard: a focus change, once until it has it again.
  void lose_keyboard();
  // The thread has the keyboard again.
  void get_keyboard();
  // Lets go of the code's composition and ends it with the text typed for
  // it; the next code starts a composition of its own.
  void finish_open_composition();
  // Asks again to end the compositions left open: at every key, focus
  // change and session asked for.
  void end_left_compositions();
  // The engine let go of the code this document shows as a composition (too
  // long to give to the processor that answers now): the composition ends
  // with the text typed, so that the key being typed
  // starts a code of its own instead of replacing or joining the old text.
  // Whether one ended.
  bool finish_lost_code();
  void apply_answer(ITfContext* context, const EngineAnswer& answer);
  // The top context of the focused document when it takes keys; null else.
  win::ComPtr<ITfContext> focused_context();

  // The composition of the processor's code, and where the sessions that
  // may start it were asked for. Each code has a cell of its own: a session
  // of a code left behind never touches the next one's composition.
  std::shared_ptr<CompositionCell> composition_ = std::make_shared<CompositionCell>();
  win::ComPtr<ITfContext> composition_context_;
  // What the user typed for it, where it shows another form.
  TypedForm typed_form_;
  // Compositions let go of and not yet ended.
  std::vector<std::shared_ptr<LeftComposition>> left_;
  std::shared_ptr<Rect> caret_ = std::make_shared<Rect>(kDefaultCaret);
  win::ComPtr<LangBarButton> langbar_button_;

  win::ComPtr<ITfThreadMgr> thread_mgr_;
  // The context whose text-edit sink is advised, with its cookie.
  win::ComPtr<ITfSource> edit_source_;
  DWORD edit_cookie_ = TF_INVALID_COOKIE;
  TfClientId client_id_ = 0;
  DWORD thread_sink_cookie_ = TF_INVALID_COOKIE;
  DWORD thread_focus_cookie_ = TF_INVALID_COOKIE;
  // The thread has the keyboard, as far as the framework told.
  bool keyboard_ = true;
  // The character before the caret as last sent.
  BeforeCaret last_before_;
  ShiftPresses shift_presses_;
  // The event of the key test just eaten, for the key call the framework
  // makes right after it for the same key: the keyboard layout is asked once
  // a key (each question is a trip into the window system, a slow one under
  // some). Any other call of the key sink forgets it.
  struct TestedKey {
    WPARAM vk = 0;
    LPARAM lparam = 0;
    Event event;
    // The key ended a composition the engine let go of, and the engine has
    // no use for it: eaten, and nothing more.
    bool spent = false;
  };
  std::optional<TestedKey> tested_;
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
