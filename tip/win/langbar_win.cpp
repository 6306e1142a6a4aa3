/*
 * Serves the language bar button. Each getter asks the engine for the user's switches afresh, so
 * the text, tooltip and icon follow changes made in other applications. A click or a menu key goes
 * to the engine, and the engine's answer goes to the Apply callback. refresh then tells the sink
 * only when the mode, or whether a note is known, has changed. The note, a newer release's
 * version, is read at construction and when a menu opens; otherwise it is read at most every 30 s
 * from an idle task.
 */
#include "langbar_win.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "desktop/update_state.h"
#include "desktop/win/dib.h"
#include "engine.h"
#include "idle_win.h"
#include "ids.h"
#include "ipc/pipe.h"
#include "kovra/base/text.h"
#include "kovra/base/version.h"
#include "launch.h"
#include "module.h"
#include "tip/view/update_dot.h"

namespace kovra::tip {
namespace {

using win::ComPtr;

// The unit-by-unit copy holds because wchar_t is 16 bits on Windows.
std::wstring wide(std::string_view s) {
  std::u16string u = utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

BSTR bstr(std::string_view s) {
  std::wstring w = wide(s);
  return SysAllocStringLen(w.c_str(), static_cast<UINT>(w.size()));
}

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace

// The forced read sets shown_note_ to match, so the first refresh notifies only if something
// changed after construction.
LangBarButton::LangBarButton(Apply apply)
    : apply_(std::move(apply)),
      note_read_at_(std::numeric_limits<double>::lowest()),
      shown_chinese_(flags()[UserSwitch::Chinese]) {
  read_note(true);
  shown_note_ = note_.has_value();
}

void* LangBarButton::interface_for(REFIID riid) {
  if (riid == win::IID_ITfLangBarItemButton || riid == IID_ITfLangBarItem)
    return static_cast<win::ITfLangBarItemButton*>(this);
  if (riid == IID_ITfSource) return static_cast<ITfSource*>(this);
  return nullptr;
}

ButtonFlags LangBarButton::flags() const {
  // The user's switches as chosen last, wherever: another application may
  // have changed them since this one's last answer.
  engine().refresh_flags();
  return engine().flags().values();
}

// The note is cleared before the load, so an unreadable state file, or no newer release, leaves no
// note shown.
void LangBarButton::read_note(bool force) {
  const double now = unix_time_now();
  if (!force && now - note_read_at_ < 30.0) return;
  note_read_at_ = now;
  note_.reset();
  if (auto state = desktop::update_state_load(ipc::data_dir())) {
    if (auto release = state->newer_release(kVersion)) note_ = release->version;
  }
}

void LangBarButton::read_note_when_idle() {
  if (note_read_queued_ || detached_ || unix_time_now() - note_read_at_ < 30.0) return;
  note_read_queued_ = true;
  // The shared pointer keeps the button alive until the task runs. detached_ is checked again
  // because detach may come between queueing and running.
  run_when_idle([self = ComPtr<LangBarButton>::share(this)] {
    self->note_read_queued_ = false;
    if (self->detached_) return;
    self->read_note(false);
    self->tell_sink_of_changes();
  });
}

void LangBarButton::refresh() {
  read_note_when_idle();
  tell_sink_of_changes();
}

void LangBarButton::tell_sink_of_changes() {
  const bool chinese = flags()[UserSwitch::Chinese];
  const bool has_note = note_.has_value();
  // Example: the mode is still Chinese but a note is now known, so the sink is told to fetch the
  // icon, text and tooltip again.
  if (chinese == shown_chinese_ && has_note == shown_note_) return;
  shown_chinese_ = chinese;
  shown_note_ = has_note;
  // A local copy keeps the sink alive should OnUpdate lead to UnadviseSink resetting sink_.
  if (ComPtr<ITfLangBarItemSink> sink = sink_)
    (void)sink->OnUpdate(win::TF_LBI_ICON | win::TF_LBI_TEXT | win::TF_LBI_TOOLTIP);
}

HRESULT STDMETHODCALLTYPE LangBarButton::GetInfo(TF_LANGBARITEMINFO* info) {
  if (!info) return E_INVALIDARG;
  *info = TF_LANGBARITEMINFO{};
  info->clsidService = kTextServiceClsid;
  info->guidItem = win::GUID_LBI_INPUTMODE;
  info->dwStyle = win::TF_LBI_STYLE_BTN_BUTTON;
  info->ulSort = 0;
  const std::wstring d = wide("Tarnix输入法 中 / 英");
  // The struct was zeroed, so a cut description stays terminated.
  const std::size_t n = std::min<std::size_t>(d.size(), TF_LBI_DESC_MAXLEN - 1);
  std::memcpy(info->szDescription, d.c_str(), n * sizeof(WCHAR));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LangBarButton::GetStatus(DWORD* status) {
  if (!status) return E_INVALIDARG;
  *status = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LangBarButton::Show(BOOL) { return S_OK; }

HRESULT STDMETHODCALLTYPE LangBarButton::GetTooltipString(BSTR* tooltip) {
  if (!tooltip) return E_INVALIDARG;
  *tooltip = bstr(button_tooltip(flags(), note_));
  return *tooltip ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE LangBarButton::GetText(BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = bstr(button_text(flags()[UserSwitch::Chinese]));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE LangBarButton::OnClick(win::TfLBIClick click, POINT, const RECT*) {
  // Other clicks do nothing. Failures below are logged, and the framework still gets S_OK.
  if (click != win::TF_LBI_CLK_LEFT) return S_OK;
  try {
    EngineAnswer answer = engine().toggle_mode(unix_time_now());
    if (apply_) apply_(answer);
    refresh();
  } catch (...) {
    tip_log("language bar click: internal failure");
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LangBarButton::InitMenu(win::ITfMenu* menu) {
  if (!menu) return E_POINTER;
  try {
    // Opening a menu is not a key, so the disk is read at once and the menu shows the current
    // note.
    read_note(true);
    for (const MenuItem& item : menu_items(flags(), note_)) {
      HBITMAP dot = nullptr;
      if (item.dot) {
        win::Dib dib(16, 16);
        if (dib) {
          draw_update_dot(dib.pixels().data(), 16, 8.0f, 8.0f, 3.5f);
          dot = dib.release();
        }
      }
      const std::wstring text = wide(item.text);
      // The bitmap now belongs to the menu.
      (void)menu->AddMenuItem(item.id, item.flags, dot, nullptr, text.c_str(), static_cast<ULONG>(text.size()),
                              nullptr);
    }
  } catch (...) {
    tip_log("language bar menu: internal failure");
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LangBarButton::OnMenuSelect(UINT id) {
  try {
    // Choices of other kinds do nothing; a SendKey goes through the engine like a typed key.
    const MenuChoice choice = menu_choice(id, flags()[UserSwitch::Pinyin]);
    if (const auto* launch = std::get_if<LaunchSettings>(&choice)) {
      launch_settings(launch->option);
    } else if (const auto* key = std::get_if<SendKey>(&choice)) {
      EngineAnswer answer = engine().process(key->key, unix_time_now());
      if (apply_) apply_(answer);
    }
  } catch (...) {
    tip_log("language bar menu: internal failure");
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LangBarButton::GetIcon(HICON* icon) {
  if (!icon) return E_INVALIDARG;
  *icon = nullptr;
  // Drawn with the note known now: the framework may ask from inside a key's
  // OnUpdate, and a newer note reaches the sink once it has been read.
  read_note_when_idle();
  const int metric = GetSystemMetrics(SM_CXSMICON);
  // Metrics below 17 become 16: a metric of 12 gives a 16-pixel icon, and 20 stays 20.
  const int size = metric >= 17 ? metric : 16;
  const bool chinese = flags()[UserSwitch::Chinese];

  win::Dib dib(size, size);
  if (!dib) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(hr) ? hr : E_FAIL;
  }
  HDC mem = dib.dc();
  // A negative height asks GDI for the character height: 14 pixels on a 16-pixel icon.
  HFONT font = CreateFontW(-((size * 7) / 8), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, L"Microsoft YaHei");
  HGDIOBJ old_font = SelectObject(mem, font);
  SetTextColor(mem, RGB(255, 255, 255));
  SetBkMode(mem, TRANSPARENT);
  RECT r{0, 0, size, size};
  DrawTextW(mem, chinese ? L"中" : L"英", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  GdiFlush();

  DWORD light = 0;
  DWORD light_size = sizeof light;
  // A missing value or a failed read counts as a dark theme, so the glyph stays white.
  const bool black = RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr,
                                  &light, &light_size) == ERROR_SUCCESS &&
                     light == 1;
  std::uint32_t* px = dib.pixels().data();
  // The white glyph's coverage becomes alpha. Pixel 0x00C8C8C8 gives m = 0xC8, so it becomes
  // 0xC8C8C8C8 on a dark theme and 0xC8000000 on a light one. Untouched pixels stay zero.
  for (int i = 0; i < size * size; ++i) {
    const std::uint32_t p = px[i];
    const std::uint32_t m = std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
    const std::uint32_t c = black ? 0 : m;
    px[i] = m << 24 | c << 16 | c << 8 | c;
  }
  if (note_) {
    // The dot sits in the top-right corner: on 16 pixels the radius is about 2.67 and the centre
    // about (12.83, 3.17).
    const float rad = static_cast<float>(size) / 6.0f;
    draw_update_dot(px, size, static_cast<float>(size) - rad - 0.5f, rad + 0.5f, rad);
  }
  SelectObject(mem, old_font);
  HBITMAP colour = dib.release();

  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = mask;
  ii.hbmColor = colour;
  // CreateIconIndirect copies the bitmaps, so they and the font are deleted either way. A last
  // error of zero becomes E_FAIL.
  HICON made = mask ? CreateIconIndirect(&ii) : nullptr;
  const HRESULT hr = made ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  if (font) DeleteObject(font);
  *icon = made;
  return made ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

HRESULT STDMETHODCALLTYPE LangBarButton::AdviseSink(REFIID riid, IUnknown* sink, DWORD* cookie) {
  if (riid != IID_ITfLangBarItemSink) return E_INVALIDARG;
  if (!sink || !cookie) return E_POINTER;
  ComPtr<ITfLangBarItemSink> s;
  // Only one sink is kept: another advise replaces it, the cookie is always 1, and UnadviseSink
  // drops the sink whatever cookie it gets.
  HRESULT hr = sink->QueryInterface(IID_ITfLangBarItemSink, reinterpret_cast<void**>(s.put()));
  if (FAILED(hr)) return hr;
  if (!s) return E_POINTER;
  sink_ = std::move(s);
  *cookie = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LangBarButton::UnadviseSink(DWORD) {
  sink_.reset();
  return S_OK;
}

void launch_settings(const std::optional<std::string>& option) {
  const platform::Path folder = module_folder();
  // Never a bare name: the system would look for it in the host's folders.
  if (folder.empty()) {
    tip_log("open tarnix-settings.exe: the library's folder is unknown");
    return;
  }
  const platform::Path program = folder / "tarnix-settings.exe";
  std::vector<std::string> args;
  // The option, when given, is the only argument, and the program starts in the library's folder.
  if (option) args.push_back(*option);
  auto started = launch_detached(program, args, folder);
  if (!started) tip_log("open " + platform::path_to_utf8(program) + ": " + started.error().message);
}

}  // namespace kovra::tip
