#include "ui_win.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/win/monitor.h"
#include "engine.h"
#include "kovra/base/text.h"
#include "module.h"

namespace kovra::tip {
namespace {

// The off-screen picture the panel is painted into before it is copied to
// the window: kept between paints and only ever grown, so that a key does
// not allocate a bitmap.
struct PaintBuffer {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The windows of this module alive in the process, on any thread: their
// window procedures live here, so the module must stay while one exists.
// Counted from their first message to their last.
std::atomic<long> g_live_windows{0};

void count_window(UINT msg) {
  if (msg == WM_NCCREATE)
    g_live_windows.fetch_add(1, std::memory_order_acq_rel);
  else if (msg == WM_NCDESTROY)
    g_live_windows.fetch_sub(1, std::memory_order_acq_rel);
}

// One record per application thread. Each field is taken out or copied
// before anything that could come back here runs (the key sender above
// all), so no access to a field stays open across a re-entrant call.
struct UiThreadState {
  std::optional<WindowPair> windows;
  std::optional<PanelView> panel_view;
  std::optional<PanelModel> pending_panel;
  bool panel_posted = false;
  std::optional<std::pair<std::string, Rect>> pending_badge;
  std::string badge_text;
  std::map<std::pair<std::int32_t, bool>, HFONT> fonts;
  std::optional<KeySender> key_sender;
  PaintBuffer buffer;
  // Where texts are measured for a layout: a memory context of the screen's
  // resolution, kept, so that laying out never asks the window system for a
  // window's context.
  HDC measure_dc = nullptr;
  // Read once and again after the system announces a change of settings.
  std::optional<PanelPalette> palette;
  // The monitor the panel was last placed on; forgotten when the displays
  // or the work area change.
  std::optional<win::MonitorAreas> monitor;
  // Layout time since the last kLayoutTimeMessage.
  double layout_ms = 0;
  // The texts of the last panel layout with their sizes: painting draws the
  // same texts in the same fonts, and takes their sizes from here.
  std::vector<std::tuple<std::string, bool, TextSize>> measured;
};

UiThreadState& ui() {
  thread_local UiThreadState state;
  return state;
}

constexpr UINT_PTR kBadgeTimer = 1;

std::wstring wide(std::string_view s) {
  std::u16string u = utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

void draw_text(HDC dc, std::int32_t x, std::int32_t y, std::string_view text) {
  std::wstring w = wide(text);
  TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
}

// Measures in the panel's two fonts on one device context.
MeasureText measurer(HDC dc, HFONT main, HFONT small) {
  return [dc, main, small](std::string_view text, bool is_small) {
    HGDIOBJ old = SelectObject(dc, is_small ? small : main);
    TextSize s = text_extent(dc, text);
    SelectObject(dc, old);
    return s;
  };
}

// Measures as `measurer` does, keeping every size in the thread's record
// for the paint of this layout.
MeasureText recording_measurer(HDC dc, HFONT main, HFONT small) {
  ui().measured.clear();
  return [inner = measurer(dc, main, small)](std::string_view text, bool is_small) {
    TextSize size = inner(text, is_small);
    ui().measured.emplace_back(std::string(text), is_small, size);
    return size;
  };
}

// The sizes the last layout measured, measuring only texts it did not.
MeasureText recorded_measurer(HDC dc, HFONT main, HFONT small) {
  return [inner = measurer(dc, main, small)](std::string_view text, bool is_small) {
    for (const auto& [t, sm, size] : ui().measured) {
      if (sm == is_small && t == text) return size;
    }
    return inner(text, is_small);
  };
}

void panel_layout(HWND hwnd);
void badge_layout(HWND hwnd);

void release_buffer(PaintBuffer& b) {
  if (b.dc && b.old) SelectObject(b.dc, b.old);
  if (b.bitmap) DeleteObject(b.bitmap);
  if (b.dc) DeleteDC(b.dc);
  b = PaintBuffer{};
}

// A memory context at least `width` x `height` big, compatible with `dc`;
// none when it cannot be made.
HDC paint_buffer(HDC dc, std::int32_t width, std::int32_t height) {
  PaintBuffer& b = ui().buffer;
  if (b.dc && b.width >= width && b.height >= height) return b.dc;
  release_buffer(b);
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return nullptr;
  const std::int32_t w = std::max(width, 1), h = std::max(height, 1);
  HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
  if (!bmp) {
    DeleteDC(mem);
    return nullptr;
  }
  b = PaintBuffer{mem, bmp, SelectObject(mem, bmp), w, h};
  return mem;
}

LRESULT take_layout_time() {
  const double ms = std::exchange(ui().layout_ms, 0.0);
  return static_cast<LRESULT>(ms * 1000.0 + 0.5);
}

// None when it cannot be made.
HDC measuring_dc() {
  HDC& dc = ui().measure_dc;
  if (!dc) dc = CreateCompatibleDC(nullptr);
  return dc;
}

// The panel palette and the monitor are read again after any of these.
void forget_system_state(UINT msg) {
  if (msg == WM_SETTINGCHANGE || msg == WM_THEMECHANGED || msg == WM_SYSCOLORCHANGE) ui().palette.reset();
  if (msg == WM_SETTINGCHANGE || msg == WM_DISPLAYCHANGE || msg == WM_DPICHANGED) ui().monitor.reset();
}

PanelPalette panel_palette_now() {
  std::optional<PanelPalette>& p = ui().palette;
  if (!p) p = read_panel_palette();
  return *p;
}

Rect work_area_at(const Rect& caret) {
  const Point at{caret.left, caret.bottom};
  std::optional<win::MonitorAreas>& known = ui().monitor;
  if (known && known->bounds.contains(at)) return known->work;
  known = win::monitor_at(at);
  return known ? known->work : win::primary_screen();
}

void panel_paint(HDC dc, const PanelView& view) {
  HFONT main = ui_font(view.model.font_px, false, dc);
  HFONT small = ui_font(small_font_px(view.model.font_px), false, dc);
  SetBkMode(dc, TRANSPARENT);
  // The context's own brush takes each colour: no brush made per rectangle.
  const auto brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
  for (const DrawOp& op : panel_draw_ops(view, recorded_measurer(dc, main, small))) {
    const RECT r{op.rect.left, op.rect.top, op.rect.right, op.rect.bottom};
    switch (op.kind) {
      case DrawOp::Kind::Fill:
      case DrawOp::Kind::Frame: {
        SetDCBrushColor(dc, op.colour);
        if (op.kind == DrawOp::Kind::Fill)
          FillRect(dc, &r, brush);
        else
          FrameRect(dc, &r, brush);
        break;
      }
      case DrawOp::Kind::Text: {
        HGDIOBJ old = SelectObject(dc, op.small ? small : main);
        SetTextColor(dc, op.colour);
        draw_text(dc, op.x, op.y, op.text);
        SelectObject(dc, old);
        break;
      }
    }
  }
}

LRESULT CALLBACK panel_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  count_window(msg);
  try {
    switch (msg) {
      case kUpdateMessage:
        panel_layout(hwnd);
        return 0;
      case kLayoutTimeMessage:
        return take_layout_time();
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc && ui().panel_view) {
          const PanelView view = *ui().panel_view;
          if (HDC mem = paint_buffer(dc, view.width, view.height)) {
            panel_paint(mem, view);
            BitBlt(dc, 0, 0, view.width, view.height, mem, 0, 0, SRCCOPY);
          }
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_DESTROY:
        release_buffer(ui().buffer);
        if (HDC dc = std::exchange(ui().measure_dc, nullptr)) DeleteDC(dc);
        break;
      case WM_SETTINGCHANGE:
      case WM_THEMECHANGED:
      case WM_SYSCOLORCHANGE:
      case WM_DISPLAYCHANGE:
      case WM_DPICHANGED:
        forget_system_state(msg);
        break;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_LBUTTONUP: {
        const auto x = static_cast<std::int32_t>(static_cast<short>(LOWORD(lparam)));
        const auto y = static_cast<std::int32_t>(static_cast<short>(HIWORD(lparam)));
        std::optional<Event> event;
        if (ui().panel_view) event = panel_hit_test(*ui().panel_view, x, y);
        if (event) call_key_sender(*event);
        return 0;
      }
      default:
        break;
    }
  } catch (...) {
    // A window procedure lets nothing through into the host's message loop.
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK badge_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  count_window(msg);
  try {
    switch (msg) {
      case kUpdateMessage:
        badge_layout(hwnd);
        return 0;
      case kLayoutTimeMessage:
        return take_layout_time();
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
          HFONT font = ui_font(kBadgeFontPx, true, dc);
          RECT r{};
          GetClientRect(hwnd, &r);
          HBRUSH brush = CreateSolidBrush(kBadgeBackground);
          FillRect(dc, &r, brush);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, RGB(255, 255, 255));
          HGDIOBJ old = SelectObject(dc, font);
          draw_text(dc, 9, 5, ui().badge_text);
          SelectObject(dc, old);
          DeleteObject(brush);
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_TIMER:
        KillTimer(hwnd, kBadgeTimer);
        ShowWindow(hwnd, SW_HIDE);
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      default:
        break;
    }
  } catch (...) {
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void register_ui_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto [name, proc] : {std::pair{kPanelClass, &panel_wnd_proc}, std::pair{kBadgeClass, &badge_wnd_proc}}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = proc;
      wc.hInstance = module_handle();
      wc.lpszClassName = name;
      (void)RegisterClassExW(&wc);
    }
  });
}

HWND create_ui_window(const wchar_t* cls) {
  return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                         nullptr, module_handle(), nullptr);
}

void panel_post(std::optional<PanelModel> model) {
  register_ui_classes();
  const WindowPair w = ui_windows();
  UiThreadState& s = ui();
  s.pending_panel = std::move(model);
  if (s.panel_posted) return;
  s.panel_posted = true;
  if (!PostMessageW(w.panel, kUpdateMessage, 0, 0)) panel_layout(w.panel);
}

void panel_layout(HWND hwnd) {
  const double start = monotonic_ms();
  UiThreadState& s = ui();
  std::optional<PanelModel> model = std::move(s.pending_panel);
  s.pending_panel.reset();
  s.panel_posted = false;
  if (!hwnd) return;
  if (!model) {
    ShowWindow(hwnd, SW_HIDE);
    return;
  }
  const PanelPalette palette = panel_palette_now();
  // The same contents at the same caret in the same colours, still shown:
  // the window already shows them (keys that leave the panel as it was,
  // a burst that ends where it began).
  const bool unchanged =
      s.panel_view && s.panel_view->model == *model && s.panel_view->palette == palette && IsWindowVisible(hwnd);
  if (!unchanged) {
    double t = monotonic_ms();
    HDC dc = measuring_dc();
    if (!dc) return;
    HFONT main = ui_font(model->font_px, false, dc);
    HFONT small = ui_font(small_font_px(model->font_px), false, dc);
    PanelView view = panel_layout_view(*model, recording_measurer(dc, main, small), palette);
    key_timing().stage(kStageLayout, monotonic_ms() - t);
    const std::int32_t width = view.width, height = view.height;
    ui().panel_view = std::move(view);
    const Point at = panel_position(model->caret, width, height, work_area_at(model->caret));

    t = monotonic_ms();
    ui().layout_ms += t - start;
    // New contents in a window left where it was are painted on request.
    if (!place_window(hwnd, at.x, at.y, width, height)) InvalidateRect(hwnd, nullptr, FALSE);
    key_timing().stage(kStagePlace, monotonic_ms() - t);
  } else {
    ui().layout_ms += monotonic_ms() - start;
  }

  register_ui_classes();
  const WindowPair w = ui_windows();
  if (w.badge && IsWindowVisible(w.badge)) {
    KillTimer(w.badge, kBadgeTimer);
    ShowWindow(w.badge, SW_HIDE);
  }
}

void badge_layout(HWND hwnd) {
  const double start = monotonic_ms();
  UiThreadState& s = ui();
  if (!s.pending_badge) return;
  auto [text, caret] = std::move(*s.pending_badge);
  s.pending_badge.reset();
  s.badge_text = text;
  if (!hwnd) return;
  HDC dc = measuring_dc();
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, ui_font(kBadgeFontPx, true, dc));
  const TextSize size = text_extent(dc, text);
  SelectObject(dc, old);
  const Rect r = badge_rect(caret, size);
  ui().layout_ms += monotonic_ms() - start;
  // The title carries the text too, for screen readers and window queries.
  SetWindowTextW(hwnd, wide(text).c_str());
  if (!place_window(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top)) InvalidateRect(hwnd, nullptr, FALSE);
  KillTimer(hwnd, kBadgeTimer);
  SetTimer(hwnd, kBadgeTimer, badge_hide_ms(text), nullptr);
}

}  // namespace

void set_key_sender(std::optional<KeySender> sender) {
  // The old sender is destroyed after the field holds the new one: its
  // destruction may release the last reference to a text service.
  std::optional<KeySender> old = std::exchange(ui().key_sender, std::move(sender));
}

void call_key_sender(const Event& event) {
  if (!ui().key_sender) return;
  KeySender sender = *ui().key_sender;  // the call may replace the field
  sender(event);
}

WindowPair ui_windows() {
  UiThreadState& s = ui();
  if (!s.windows) {
    WindowPair w;
    w.panel = create_ui_window(kPanelClass);
    w.badge = create_ui_window(kBadgeClass);
    ui().windows = w;
  }
  return *ui().windows;
}

bool ui_windows_exist() { return ui().windows.has_value(); }

long ui_live_windows() { return g_live_windows.load(std::memory_order_acquire); }

HFONT ui_font(std::int32_t px, bool bold, HDC dc) {
  auto& fonts = ui().fonts;
  auto it = fonts.find({px, bold});
  if (it != fonts.end()) return it->second;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  HFONT f =
      CreateFontW(font_height(dpi, px), 0, 0, 0, bold ? FW_SEMIBOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI");
  ui().fonts[{px, bold}] = f;
  return f;
}

TextSize text_extent(HDC dc, std::string_view text) {
  std::wstring w = wide(text);
  SIZE size{};
  if (!GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size)) return TextSize{};
  return TextSize{static_cast<std::int32_t>(size.cx), static_cast<std::int32_t>(size.cy)};
}

bool place_window(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  const bool visible = IsWindowVisible(hwnd) != FALSE;
  RECT r{};
  GetWindowRect(hwnd, &r);
  // Both windows paint their whole client area on every paint: the old
  // picture is not copied into the moved or resized window (a copy the
  // window system makes on every resize otherwise), which leaves the whole
  // window to be painted again.
  constexpr UINT kFlags = SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOCOPYBITS;
  if (visible) {
    if (r.left == x && r.top == y && r.right - r.left == w && r.bottom - r.top == h) return false;
    return SetWindowPos(hwnd, HWND_TOPMOST, x, y, w, h, SWP_NOZORDER | kFlags) != FALSE;
  }
  return SetWindowPos(hwnd, HWND_TOPMOST, x, y, w, h, SWP_SHOWWINDOW | kFlags) != FALSE;
}

PanelPalette read_panel_palette() {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS st =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return panel_palette(st == ERROR_SUCCESS && value == 0);
}

void panel_show(const Panel& panel, const Rect& caret, bool vertical, std::int32_t font_px) {
  panel_post(panel_model(panel, caret, vertical, font_px));
}

void panel_hide_if_shown() {
  if (!ui_windows_exist()) return;
  const UiThreadState& s = ui();
  // Hidden, with no update on its way: a key that passes to the application
  // posts nothing.
  if (!s.panel_posted && !IsWindowVisible(s.windows->panel)) return;
  panel_post(std::nullopt);
}

void badge_show(std::string_view text, const Rect& caret) {
  register_ui_classes();
  const WindowPair w = ui_windows();
  UiThreadState& s = ui();
  const bool was_pending = s.pending_badge.has_value();
  s.pending_badge = std::pair{std::string(text), caret};
  if (was_pending) return;
  if (!PostMessageW(w.badge, kUpdateMessage, 0, 0)) badge_layout(w.badge);
}

std::optional<PanelView> panel_view_copy() { return ui().panel_view; }

}  // namespace kovra::tip
