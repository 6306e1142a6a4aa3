// The button on the language bar (the input indicator): "中" or "英", a
// tooltip with the mode and the scheme, a red dot on its icon when a newer
// release is known, a left click that toggles the mode, and a menu of the
// scheme, the display switches and the settings program's pages.
#pragma once

#include <ctfutb.h>
#include <msctf.h>

#include <functional>
#include <optional>
#include <string>

#include "desktop/win/com_object.h"
#include "desktop/win/tsf.h"
#include "tip/engine_client.h"
#include "tip/langbar.h"

namespace kovra::tip {

class LangBarButton final : public win::ComObject<LangBarButton, win::ITfLangBarItemButton, ITfSource> {
 public:
  // Where the engine's answer to a click or a menu shortcut goes: the text
  // service applies it to the focused document, so that text the engine
  // settles on a switch is never dropped.
  using Apply = std::function<void(const EngineAnswer&)>;
  explicit LangBarButton(Apply apply);
  void* interface_for(REFIID riid);

  // ITfLangBarItem
  HRESULT STDMETHODCALLTYPE GetInfo(TF_LANGBARITEMINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD* status) override;
  HRESULT STDMETHODCALLTYPE Show(BOOL show) override;
  HRESULT STDMETHODCALLTYPE GetTooltipString(BSTR* tooltip) override;
  // ITfLangBarItemButton
  HRESULT STDMETHODCALLTYPE OnClick(win::TfLBIClick click, POINT pt, const RECT* area) override;
  HRESULT STDMETHODCALLTYPE InitMenu(win::ITfMenu* menu) override;
  HRESULT STDMETHODCALLTYPE OnMenuSelect(UINT id) override;
  HRESULT STDMETHODCALLTYPE GetIcon(HICON* icon) override;
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override;
  // ITfSource
  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) override;

  // After every processed event: tells the sink when the mode or the note
  // changed since it last heard. It never touches the disk: a note older
  // than 30 s is read again when the thread's message loop is idle, and the
  // sink hears of a change then.
  void refresh();
  void read_note(bool force);
  // The text service goes: answers are no longer applied, notes no longer
  // read.
  void detach() {
    apply_ = nullptr;
    detached_ = true;
  }

 private:
  ~LangBarButton() override = default;
  ButtonFlags flags() const;
  // Queues a read of the note when the last one is 30 s old or more.
  void read_note_when_idle();
  void tell_sink_of_changes();

  Apply apply_;
  std::optional<std::string> note_;
  win::ComPtr<ITfLangBarItemSink> sink_;
  double note_read_at_;
  bool shown_chinese_;
  bool shown_note_ = false;
  bool note_read_queued_ = false;
  bool detached_ = false;
};

// Starts tarnix-settings.exe from the library's folder, by its full path;
// a failure is logged as "open <path>: <error>".
void launch_settings(const std::optional<std::string>& option);

}  // namespace kovra::tip
