// The selection look-up on the desktop: the look-up thread with its two
// windows and the low-level mouse hook, the worker that reads selections
// (UI Automation, then a focused Edit control), the word-data loader, and
// reading aloud off the hook's thread.
//
// The hook runs on the look-up thread inside GetMessageW; the system takes
// away a low-level hook that keeps the mouse waiting, so nothing on this
// thread blocks: the worker does every read of another application, and
// speech runs on a thread of its own that posts its answer back.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "assistant/lookup.h"
#include "assistant_win.h"
#include "desktop/command_line.h"
#include "desktop/log.h"
#include "desktop/speech.h"
#include "desktop/win/com_ptr.h"
#include "desktop/win/dib.h"
#include "desktop/win/monitor.h"
#include "desktop/win/uia.h"
#include "ipc/pipe.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "lookup_paint_win.h"
#include "server/failure_streak.h"

namespace kovra::server {

namespace {

void lookup_log(const std::string& line) { desktop::log_write("server.log", line); }

constexpr UINT kNewSelection = WM_APP + 1;
constexpr UINT kHideLookup = WM_APP + 2;
constexpr UINT kSpoken = WM_APP + 3;

COLORREF rgb(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// ---- the request channel from the look-up thread to the worker ----

struct UiaChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Point> points;
  bool closed = false;

  void send(Point p) {
    {
      std::lock_guard lock(mutex);
      points.push_back(p);
    }
    ready.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_one();
  }
  std::optional<Point> receive() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return closed || !points.empty(); });
    if (closed) return std::nullopt;  // the request in hand was the last
    Point p = points.front();
    points.pop_front();
    return p;
  }
};

// Closes the channel when the look-up is switched off.
class UiaSender {
 public:
  explicit UiaSender(std::shared_ptr<UiaChannel> c) : channel_(std::move(c)) {}
  UiaSender(const UiaSender&) = delete;
  UiaSender& operator=(const UiaSender&) = delete;
  ~UiaSender() { channel_->close(); }
  void send(Point p) { channel_->send(p); }

 private:
  std::shared_ptr<UiaChannel> channel_;
};

// The icon window's handle, for the worker's messages.
struct IconCell {
  std::mutex mutex;
  HWND icon = nullptr;
  HWND get() {
    std::lock_guard lock(mutex);
    return icon;
  }
};

PendingSelection g_pending;

// ---- reading selections ----

std::string process_name_of(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return {};
  wchar_t buf[512];
  DWORD size = 512;
  const BOOL ok = QueryFullProcessImageNameW(h, 0, buf, &size);
  CloseHandle(h);
  if (!ok) return {};
  std::u16string_view path(reinterpret_cast<const char16_t*>(buf), size);
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  const std::size_t slash = path.rfind(u'\\');
  if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
  return to_lower(utf16_to_utf8_lossy(path));
}

std::optional<std::string> non_blank(std::u16string_view units) {
  std::string text = utf16_to_utf8_lossy(units);
  if (trim_white_space(text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> uia_text_selection(win::IUIAutomationElement* element) {
  win::ComPtr<win::IUIAutomationTextPattern> pattern;
  if (FAILED(element->GetCurrentPatternAs(win::UIA_TextPatternId, win::IID_IUIAutomationTextPattern,
                                          reinterpret_cast<void**>(pattern.put()))) ||
      !pattern)
    return std::nullopt;
  win::ComPtr<win::IUIAutomationTextRangeArray> ranges;
  if (FAILED(pattern->GetSelection(ranges.put())) || !ranges) return std::nullopt;
  int length = 0;
  if (FAILED(ranges->get_Length(&length)) || length < 1) return std::nullopt;
  win::ComPtr<win::IUIAutomationTextRange> range;
  if (FAILED(ranges->GetElement(0, range.put())) || !range) return std::nullopt;
  BSTR text = nullptr;
  if (FAILED(range->GetText(64, &text)) || !text) return std::nullopt;
  std::u16string units(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return non_blank(units);
}

bool send_bounded(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR* result) {
  return SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG, 200, result) != 0;
}

std::optional<std::pair<std::string, std::string>> edit_control_selection() {
  HWND fg = GetForegroundWindow();
  if (!fg) return std::nullopt;
  const DWORD thread = GetWindowThreadProcessId(fg, nullptr);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus) return std::nullopt;
  HWND edit = info.hwndFocus;
  wchar_t cls[64] = {};
  const int n = GetClassNameW(edit, cls, 64);
  if (n <= 0 || to_lower(utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(cls),
                                                                 static_cast<std::size_t>(n)))) != "edit")
    return std::nullopt;
  if (GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD) return std::nullopt;
  // The positions through pointers: the packed result has 16-bit halves,
  // wrong past 65535 units.
  DWORD start = 0, end = 0;
  DWORD_PTR r = 0;
  if (!send_bounded(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end), &r))
    return std::nullopt;
  if (start == 0 && end == 0) {  // a control that fills only the packed result
    start = LOWORD(r);
    end = HIWORD(r);
  }
  if (!(start < end) || end - start > 60) return std::nullopt;
  DWORD_PTR length = 0;
  if (!send_bounded(edit, WM_GETTEXTLENGTH, 0, 0, &length)) return std::nullopt;
  if (length > 200000 || length < end) return std::nullopt;
  std::vector<wchar_t> buf(length + 1, L'\0');
  if (!send_bounded(edit, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(buf.data()), &r)) return std::nullopt;
  auto text = non_blank(std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()) + start, end - start));
  if (!text) return std::nullopt;
  DWORD pid = 0;
  GetWindowThreadProcessId(edit, &pid);
  return std::make_pair(std::move(*text), process_name_of(pid));
}

class UiaReader final : public SelectionReader {
 public:
  explicit UiaReader(win::IUIAutomation* uia) : uia_(uia) {}
  bool focus() override { return SUCCEEDED(uia_->GetFocusedElement(focus_.put())) && focus_; }
  bool focus_is_password() override {
    BOOL yes = FALSE;
    return SUCCEEDED(focus_->get_CurrentIsPassword(&yes)) && yes;
  }
  std::uint32_t focus_process_id() override {
    int pid = 0;
    return SUCCEEDED(focus_->get_CurrentProcessId(&pid)) ? static_cast<std::uint32_t>(pid) : 0;
  }
  std::string process_name(std::uint32_t pid) override { return process_name_of(pid); }
  std::optional<std::string> focus_selection() override { return uia_text_selection(focus_.get()); }
  std::optional<std::string> point_selection(Point p) override {
    win::ComPtr<win::IUIAutomationElement> at;
    if (FAILED(uia_->ElementFromPoint(POINT{p.x, p.y}, at.put())) || !at) return std::nullopt;
    return uia_text_selection(at.get());
  }
  std::optional<std::pair<std::string, std::string>> edit_selection() override { return edit_control_selection(); }

 private:
  win::IUIAutomation* uia_;
  win::ComPtr<win::IUIAutomationElement> focus_;
};

#ifdef TARNIX_LOOKUP_TEST_READER
// Test builds only: the selection of a fake application, read from the file
// that TARNIX_TEST_SELECTION names, since Wine has no UI Automation.
class FileReader final : public SelectionReader {
 public:
  bool focus() override { return true; }
  bool focus_is_password() override { return false; }
  std::uint32_t focus_process_id() override { return 0; }
  std::string process_name(std::uint32_t) override { return "testapp.exe"; }
  std::optional<std::string> focus_selection() override {
    auto name = platform::env_get("TARNIX_TEST_SELECTION");
    if (name.state != platform::EnvState::Set) return std::nullopt;
    auto text = platform::read_file(name.raw);
    if (!text || text->empty()) return std::nullopt;
    return utf8_lossy(*text);
  }
  std::optional<std::string> point_selection(Point) override { return std::nullopt; }
  std::optional<std::pair<std::string, std::string>> edit_selection() override { return std::nullopt; }
};
#endif

void lookup_uia_thread(std::shared_ptr<UiaChannel> channel, std::shared_ptr<IconCell> cell) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#ifdef TARNIX_LOOKUP_TEST_READER
  FileReader reader;
#else
  win::ComPtr<win::IUIAutomation> uia;
  if (FAILED(CoCreateInstance(win::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, win::IID_IUIAutomation,
                              reinterpret_cast<void**>(uia.put()))) ||
      !uia) {
    lookup_log("lookup: UI Automation unavailable");
    return;
  }
#endif
  while (auto point = channel->receive()) {
    // The application finishes its own selection first.
    Sleep(120);
#ifndef TARNIX_LOOKUP_TEST_READER
    UiaReader reader(uia.get());
#endif
    auto found = read_selection(reader, *point, lookup_log, [] { return platform::now_monotonic(); });
    if (!found) continue;
    g_pending.put(std::move(found->word), *point);
    PostMessageW(cell->get(), kNewSelection, 0, 0);
  }
}

std::shared_ptr<UiaChannel> lookup_start_uia_worker(std::shared_ptr<IconCell> cell) {
  auto channel = std::make_shared<UiaChannel>();
  (void)spawn_detached([channel, cell = std::move(cell)] { lookup_uia_thread(channel, cell); });
  return channel;
}

// ---- the look-up thread's state ----

struct LookupState {
  std::unique_ptr<UiaSender> uia_sender;
  std::string selection;
  LookupAnswer answer;
  platform::Path exe_folder;
  LookupGestures gestures;
  HWND icon = nullptr;
  HWND popup = nullptr;
  PopupButtons buttons;
  std::shared_ptr<LookupData> data;
  bool icon_shown = false;
  Rect icon_rect;
  bool popup_shown = false;
  Rect popup_rect;
  double scale = 1.0;
  bool escape_registered = false;
  bool speaking = false;
  // Calls of the hook, to notice a hook the system removed.
  std::uint64_t hook_calls = 0;
  bool busy = false;
};

thread_local LookupState* t_state = nullptr;

// Lends the thread's state to one handler; a handler reached while another
// holds it (a message sent from inside a handler) does nothing.
class Borrow {
 public:
  Borrow() : s_(t_state && !t_state->busy ? t_state : nullptr) {
    if (s_) s_->busy = true;
  }
  ~Borrow() {
    if (s_) s_->busy = false;
  }
  LookupState* get() const { return s_; }

 private:
  LookupState* s_;
};

LookupWindows windows_of(const LookupState& s) {
  return LookupWindows{s.icon_shown, s.icon_rect, s.popup_shown, s.popup_rect};
}

void lookup_hide(LookupState& s) {
  s.icon_shown = false;
  s.popup_shown = false;
  ShowWindow(s.icon, SW_HIDE);
  ShowWindow(s.popup, SW_HIDE);
  if (s.escape_registered) {
    UnregisterHotKey(s.popup, 1);
    s.escape_registered = false;
  }
}

void lookup_show_icon(LookupState& s, Point at) {
  const Rect r = icon_rect(at.x, at.y, s.scale);
  ShowWindow(s.popup, SW_HIDE);
  SetWindowPos(s.icon, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  s.icon_shown = true;
  s.icon_rect = r;
  s.popup_shown = false;
  InvalidateRect(s.icon, nullptr, TRUE);
  SetTimer(s.icon, 1, 4000, nullptr);
}

void lookup_show_popup(LookupState& s) {
  s.answer = lookup_selection(s.data.get(), s.selection);
  const auto lines = lookup_popup_lines(s.selection, s.answer);
  const PopupSize size = popup_size(lines, s.scale);
  const std::optional<Rect> icon = s.icon_shown ? std::optional<Rect>(s.icon_rect) : std::nullopt;
  const Rect r = place_popup(icon, size, win::work_area_at(icon ? Point{icon->left, icon->top} : Point{0, 0}), s.scale);
  ShowWindow(s.icon, SW_HIDE);
  SetWindowPos(s.popup, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  s.icon_shown = false;
  s.popup_shown = true;
  s.popup_rect = r;
  InvalidateRect(s.popup, nullptr, TRUE);
  if (!s.escape_registered) s.escape_registered = RegisterHotKey(s.popup, 1, MOD_NOREPEAT, VK_ESCAPE) != 0;
  lookup_log("lookup: popup with " + std::to_string(s.answer.results.size()) + " results");
}

// What the speech thread posts back: the voice, or why nothing was read.
struct Spoken {
  bool ok = false;
  std::string text;
};

// Speech waits up to 5 s for its worker: on a thread of its own, which
// posts the answer back to the popup.
void read_aloud(LookupState& s) {
  if (s.speaking) return;
  s.speaking = true;
  const std::string text = s.selection;
  const bool english = !is_chinese_query(text);
  HWND popup = s.popup;
  const bool started = spawn_detached([text, english, popup] {
    auto said = desktop::speech_speak(text, english);
    auto* answer = new Spoken{static_cast<bool>(said), said ? *said : said.error().message};
    if (!PostMessageW(popup, kSpoken, 0, reinterpret_cast<LPARAM>(answer))) delete answer;
  });
  if (!started) {
    auto* answer = new Spoken{false, std::string(desktop::kSpeechUnavailable)};
    if (!PostMessageW(popup, kSpoken, 0, reinterpret_cast<LPARAM>(answer))) delete answer;
  }
}

void spoken(LookupState& s, std::unique_ptr<Spoken> answer) {
  s.speaking = false;
  lookup_log("lookup: read \xE2\x86\x92 " + (answer->ok ? "voice " + answer->text : "not read: " + answer->text));
  s.answer.status = answer->ok ? std::string() : answer->text;
  InvalidateRect(s.popup, nullptr, TRUE);
}

void open_dictionary(LookupState& s) {
  const ProgramStart start = dictionary_start(s.exe_folder, s.selection);
  lookup_hide(s);
  AllowSetForegroundWindow(ASFW_ANY);
  if (auto error = start_program(start))
    lookup_log("lookup: \xE4\xB8\xAD\xE8\x8B\xB1\xE6\x9F\xA5\xE8\xAF\x8D did not start (" + *error + ")");
}

// ---- painting ----

HFONT make_font(double px, int weight, bool latin) {
  return CreateFontW(-px_round(px), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                     latin ? L"Segoe UI" : L"Microsoft YaHei UI");
}

void draw_text(HDC dc, const std::string& text, RECT r, UINT format) {
  std::wstring w = platform::widen(text);
  DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, format);
}

void paint_button(HDC dc, const Rect& r, const char* label, double scale) {
  HBRUSH brush = CreateSolidBrush(rgb(0x1F6ED9));
  HPEN pen = CreatePen(PS_SOLID, 1, rgb(0x1F6ED9));
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const int corner = px_round(6 * scale);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
  HFONT font = make_font(13 * scale, 400, false);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  draw_text(dc, label, RECT{r.left, r.top, r.right, r.bottom}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old_font);
  DeleteObject(font);
}

}  // namespace

PopupButtons lookup_paint_popup(HDC dc, const Rect& client, std::span<const PopupLine> lines, double scale) {
  RECT cr{client.left, client.top, client.right, client.bottom};
  FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH frame = CreateSolidBrush(rgb(0xD0D0D5));
  FrameRect(dc, &cr, frame);
  DeleteObject(frame);
  SetBkMode(dc, TRANSPARENT);
  const int pad = px_round(14 * scale);
  int top = pad;
  for (const PopupLine& l : lines) {
    HFONT font = make_font(l.size * scale, l.bold ? 700 : 400, l.latin);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, rgb(l.colour));
    const int h = px_round(l.size * 1.55 * scale);
    draw_text(dc, l.text, RECT{pad, top, client.right - pad, top + h},
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    DeleteObject(font);
    top += h;
  }
  const PopupButtons b = popup_buttons(client, scale);
  paint_button(dc, b.read, "\xE8\xAF\xBB", scale);
  paint_button(dc, b.more, "\xE6\x9B\xB4\xE5\xA4\x9A", scale);
  return b;
}

void lookup_paint_icon(HDC dc, const Rect& client, double scale) {
  RECT cr{client.left, client.top, client.right, client.bottom};
  FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 1, rgb(0xC8C8CD));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  const int corner = px_round(6 * scale);
  RoundRect(dc, cr.left, cr.top, cr.right, cr.bottom, corner, corner);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  const int n = icon_glyph_side(scale);
  const auto pixels = icon_pixels(box_filter(icon_mask(), kIconMaskSide, n));
  const BITMAPINFO bi = win::dib_info(n, n);
  const int d = (client.width() - n) / 2;
  SetDIBitsToDevice(dc, client.left + d, client.top + d, static_cast<DWORD>(n), static_cast<DWORD>(n), 0, 0, 0,
                    static_cast<UINT>(n), pixels.data(), &bi, DIB_RGB_COLORS);
}

LookupPicture lookup_render_popup(std::string_view selection, const LookupAnswer& answer, double scale) {
  const auto lines = lookup_popup_lines(selection, answer);
  const PopupSize size = popup_size(lines, scale);
  return win::paint_picture(size.width, size.height, [&](HDC dc) {
    lookup_paint_popup(dc, Rect{0, 0, size.width, size.height}, lines, scale);
  });
}

LookupPicture lookup_render_icon(double scale) {
  const int side = px_round(22 * scale);
  return win::paint_picture(side, side, [&](HDC dc) { lookup_paint_icon(dc, Rect{0, 0, side, side}, scale); });
}

namespace {

// ---- window procedure and hook ----

LRESULT CALLBACK lookup_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT cr;
      GetClientRect(w, &cr);
      Borrow b;
      if (LookupState* s = b.get()) {
        const Rect client{cr.left, cr.top, cr.right, cr.bottom};
        if (w == s->icon) {
          lookup_paint_icon(dc, client, s->scale);
        } else {
          s->buttons = lookup_paint_popup(dc, client, lookup_popup_lines(s->selection, s->answer), s->scale);
        }
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_TIMER: {
      KillTimer(w, wp);
      ShowWindow(w, SW_HIDE);
      Borrow b;
      if (LookupState* s = b.get(); s && w == s->icon) s->icon_shown = false;
      return 0;
    }
    case WM_LBUTTONUP: {
      Borrow b;
      LookupState* s = b.get();
      if (!s) return 0;
      const Point p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      if (w == s->icon) {
        KillTimer(s->icon, 1);
        lookup_show_popup(*s);
      } else if (s->buttons.read.contains(p)) {
        read_aloud(*s);
      } else if (s->buttons.more.contains(p)) {
        open_dictionary(*s);
      }
      return 0;
    }
    case WM_HOTKEY:
    case kHideLookup: {
      Borrow b;
      if (LookupState* s = b.get()) lookup_hide(*s);
      return 0;
    }
    case kNewSelection: {
      Borrow b;
      LookupState* s = b.get();
      if (!s) return 0;
      if (auto pending = g_pending.take()) {
        s->selection = std::move(pending->first);
        lookup_show_icon(*s, pending->second);
      }
      return 0;
    }
    case kSpoken: {
      std::unique_ptr<Spoken> answer(reinterpret_cast<Spoken*>(lp));
      Borrow b;
      if (LookupState* s = b.get()) spoken(*s, std::move(answer));
      return 0;
    }
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

LRESULT CALLBACK lookup_mouse_hook_proc(int code, WPARAM wp, LPARAM lp) {
  if (code >= 0) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp);
    const Point p{info->pt.x, info->pt.y};
    Borrow b;
    if (LookupState* s = b.get()) {
      ++s->hook_calls;
      const double now = platform::now_monotonic();
      switch (wp) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
          const MouseButton button = wp == WM_LBUTTONDOWN   ? MouseButton::Left
                                     : wp == WM_RBUTTONDOWN ? MouseButton::Right
                                                            : MouseButton::Middle;
          if (s->gestures.button_down(p, button, now, windows_of(*s))) PostMessageW(s->icon, kHideLookup, 0, 0);
          break;
        }
        case WM_LBUTTONUP:
          if (s->gestures.left_button_up(p, now, GetDoubleClickTime() / 1000.0) && s->uia_sender)
            s->uia_sender->send(p);
          break;
        default:
          break;
      }
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

bool lookup_enabled(ServerState& state) {
  std::lock_guard lock(state.engine);
  return state.processor.settings.selection_lookup_enabled;
}

void switch_off(LookupState& s) {
  lookup_hide(s);
  s.data.reset();
  s.uia_sender.reset();
  s.gestures.clear();
}

HWND make_window(const wchar_t* cls, const wchar_t* title, int w, int h) {
  return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls, title, WS_POPUP, 0, 0, w, h, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The mouse moved between two turns while the hook heard nothing: the
// system took the hook away (it does so silently when a hook keeps it
// waiting).
struct HookWatch {
  bool valid = false;
  std::uint64_t calls = 0;
  POINT cursor{};

  bool lost(std::uint64_t calls_now) {
    POINT now{};
    if (!GetCursorPos(&now)) return false;
    const bool gone = valid && calls_now == calls && (now.x != cursor.x || now.y != cursor.y);
    *this = HookWatch{true, calls_now, now};
    return gone;
  }
};

void lookup_window_thread(ServerState& state, platform::Path exe_folder) {
  if (!SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    lookup_log("lookup: per-monitor DPI awareness not set");
  HINSTANCE module = GetModuleHandleW(nullptr);
  for (const auto& [name, style] :
       {std::pair{L"TarnixLookupIcon", UINT{0}}, std::pair{L"TarnixLookupPopup", UINT{CS_DROPSHADOW}}}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = lookup_wnd_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  LookupState s;
  s.icon = make_window(L"TarnixLookupIcon", L"\x67E5", 22, 22);
  s.popup = make_window(L"TarnixLookupPopup", L"\x5212\x8BCD\x7FFB\x8BD1", 360, 200);
  if (!s.icon || !s.popup) {
    lookup_log("lookup: windows not created");
    return;
  }
  auto cell = std::make_shared<IconCell>();
  cell->icon = s.icon;
  const UINT dpi = GetDpiForWindow(s.icon);
  s.scale = (dpi ? dpi : 96) / 96.0;
  s.exe_folder = std::move(exe_folder);
  t_state = &s;
  SetTimer(nullptr, 0, 2000, nullptr);
  HHOOK hook = nullptr;
  HookWatch watch;
  FailureStreak hook_streak;
  bool rehooking = false;
  for (;;) {
    const bool on = lookup_enabled(state);
    if (!on && hook) {
      UnhookWindowsHookEx(hook);
      hook = nullptr;
      switch_off(s);
      lookup_log("lookup: off");
    }
    if (on && hook) {
      const bool heard = s.hook_calls != watch.calls;
      if (watch.lost(s.hook_calls)) {
        // A program that moves the cursor itself looks the same: say it
        // once while it lasts.
        UnhookWindowsHookEx(hook);
        hook = SetWindowsHookExW(WH_MOUSE_LL, lookup_mouse_hook_proc, module, 0);
        watch = HookWatch{};
        s.hook_calls = 0;
        if (!rehooking) lookup_log(hook ? "lookup: mouse hook set again" : "lookup: mouse hook lost");
        rehooking = true;
      } else if (heard) {
        rehooking = false;
      }
    }
    if (on && !hook) {
      hook = SetWindowsHookExW(WH_MOUSE_LL, lookup_mouse_hook_proc, module, 0);
      if (!hook) {
        if (hook_streak.failed()) lookup_log("lookup: mouse hook not set");
      } else {
        hook_streak.succeeded();
        watch = HookWatch{};
        s.hook_calls = 0;
        lookup_log("lookup: on (mouse hook set)");
        if (!s.data) {
          auto data = std::make_shared<LookupData>();
          (void)spawn_detached([folder = s.exe_folder, data] {
            std::error_code ec;
            const platform::Path scratch = std::filesystem::temp_directory_path(ec) / "tarnix-lookup";
            const double ms = lookup_load_word_data(ipc::data_dir() / "models", folder, scratch, *data,
                                                    [] { return platform::now_monotonic(); });
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", ms);
            lookup_log(std::string("lookup: word list ready in ") + text + " ms");
          });
          s.uia_sender = std::make_unique<UiaSender>(lookup_start_uia_worker(cell));
          s.data = std::move(data);
        }
      }
    }
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (hook) UnhookWindowsHookEx(hook);
  t_state = nullptr;
}

}  // namespace

void start_lookup(ServerState& state, const platform::Path& exe_folder) {
  (void)spawn_detached([&state, exe_folder] { lookup_window_thread(state, exe_folder); });
}

std::optional<std::string> start_program(const ProgramStart& start) {
  std::wstring line = platform::widen(start.command_line);  // CreateProcessW may write into it
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(start.program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return win_error_text(GetLastError());
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::nullopt;
}

}  // namespace kovra::server
