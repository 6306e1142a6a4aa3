// The overlay's window procedure: paints the canvas the state has drawn,
// routes input to the state's handlers, colours the two edit controls that
// can sit over the overlay, and carries out the actions the handlers return.
// Every copy, every successful save and every cancel ends the process with
// exit code 0.
#include "overlay.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "gdi_platform.h"
#include "shot/ocr.h"
#include "shot/outputs.h"
#include "system.h"

#ifdef TARNIX_SHOT_TEST_HOOKS
namespace shot {
void linger_for_tests();
std::optional<std::filesystem::path> save_path_for_tests();
}  // namespace shot
#endif

namespace shot {

namespace {

// Messages the text box's subclass posts to the overlay, so the box is closed from the overlay's
// own message loop and not from inside the edit control's handler.
constexpr UINT kCommitTextBox = WM_APP + 1;
constexpr UINT kDiscardTextBox = WM_APP + 2;
constexpr wchar_t kTitle[] = L"Tarnix输入法截图";

// The EDIT class's own procedure under the text box's subclass.
std::atomic<WNDPROC> g_edit_proc{nullptr};

void invalidate(HWND window) { ::InvalidateRect(window, nullptr, FALSE); }

// Colours are held as 0xRRGGBB, but COLORREF keeps red in the low byte, so 0xFFCC00 is rebuilt as
// RGB(0xFF, 0xCC, 0x00).
COLORREF colorref(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

HFONT state_font(Font f) {
  // When the state is in use or absent, with_state yields HFONT's default, a null font.
  return with_state([f](ShotState& s) { return static_cast<GdiPlatform&>(s.platform()).font(f); });
}

LPCWSTR system_cursor(Cursor c) {
  switch (c) {
    case Cursor::Arrow:
      return IDC_ARROW;
    case Cursor::Cross:
      return IDC_CROSS;
    case Cursor::Hand:
      return IDC_HAND;
    case Cursor::IBeam:
      return IDC_IBEAM;
    case Cursor::SizeAll:
      return IDC_SIZEALL;
    case Cursor::SizeWE:
      return IDC_SIZEWE;
    case Cursor::SizeNS:
      return IDC_SIZENS;
    case Cursor::SizeNWSE:
      return IDC_SIZENWSE;
    case Cursor::SizeNESW:
      return IDC_SIZENESW;
  }
  // Reached only for a value outside the enumerators; the crosshair is also the overlay class's
  // cursor.
  return IDC_CROSS;
}

// The whole text of an edit control; unpaired surrogates become U+FFFD.
std::string window_text(HWND w, std::size_t max_units) {
  // One more unit is kept for the terminator GetWindowTextW writes: max_units 511 gives a 512-unit
  // buffer, and longer text is cut to 511 units.
  std::u16string buf(max_units + 1, u'\0');
  const int n = ::GetWindowTextW(w, reinterpret_cast<LPWSTR>(buf.data()), static_cast<int>(max_units + 1));
  // n is 0 for empty text or a failed read, so the result is then empty.
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return utf16_to_utf8(buf);
}

// Each copy and each successful save ends through here, so the test build can keep the clipboard's
// owner alive first; Cancel calls ExitProcess directly.
[[noreturn]] void leave() {
#ifdef TARNIX_SHOT_TEST_HOOKS
  linger_for_tests();
#endif
  ::ExitProcess(0);
}

// Subclass of the single-line text box: losing focus and Enter commit, and Escape discards, each
// by posting to the overlay; every other message goes on to the EDIT procedure.
LRESULT CALLBACK text_box_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  HWND parent = ::GetParent(w);
  switch (msg) {
    case WM_KILLFOCUS:
      ::PostMessageW(parent, kCommitTextBox, 0, 0);
      break;
    case WM_KEYDOWN:
      if (wp == VK_RETURN) {
        ::PostMessageW(parent, kCommitTextBox, 0, 0);
        return 0;
      }
      if (wp == VK_ESCAPE) {
        ::PostMessageW(parent, kDiscardTextBox, 0, 0);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == 13 || wp == 27) return 0;  // no beep from the single-line control
      break;
    default:
      break;
  }
  // g_edit_proc holds the EDIT procedure that open_text_box saved when it subclassed the box.
  return ::CallWindowProcW(g_edit_proc.load(), w, msg, wp, lp);
}

void open_text_box(HWND window, const R& at) {
  HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, at.l, at.t, at.r - at.l,
                                at.b - at.t, window, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // Creation failed: the state records no text box.
  if (!edit) return;
  HFONT font = with_state([&](ShotState& s) {
    s.text_box = reinterpret_cast<std::uintptr_t>(edit);
    s.text_origin = Point{at.l, at.t};
    return static_cast<GdiPlatform&>(s.platform()).font(Font::Text);
  });
  ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  ::SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  // The procedure that SetWindowLongPtrW returns is stored before SetFocus, because focusing the
  // box already sends it messages through text_box_proc.
  const auto previous =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(text_box_proc)));
  g_edit_proc.exchange(previous);
  ::SetFocus(edit);
}

void start_card_edit(HWND window) {
  auto edit = with_state([](ShotState& s) { return s.begin_card_edit(); });
  // begin_card_edit gave nothing, so no editor is made.
  if (!edit) return;
  // A multi-line edit control breaks lines only at CRLF.
  const std::wstring text = to_wide(to_crlf(edit->text));
  // The optional makes a busy state give 4 rather than 0; with d of 6, a text rectangle from l 100
  // to r 400 gives an editor at x 106 that is 288 wide.
  const std::int32_t d = with_state([](ShotState& s) { return std::optional<std::int32_t>(s.ks(4)); }).value_or(4);
  const R& tr = edit->text_rect;
  HWND editor = ::CreateWindowExW(0, L"EDIT", text.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_WANTRETURN | ES_AUTOVSCROLL | ES_MULTILINE,
                                  tr.l + d, tr.t + d, tr.r - tr.l - 2 * d, tr.b - tr.t - 2 * d, window, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  if (editor) {
    ::SendMessageW(editor, WM_SETFONT, reinterpret_cast<WPARAM>(state_font(Font::Ui)), TRUE);
    with_state([&](ShotState& s) {
      // The editor's handle is stored only while a card still exists; WM_CTLCOLOREDIT and
      // finish_card_edit find the editor through it.
      if (s.card) s.card->editor = reinterpret_cast<std::uintptr_t>(editor);
      return 0;
    });
    ::SetFocus(editor);
  }
  invalidate(window);
}

void finish_card_edit(HWND window) {
  HWND editor = with_state(
      [](ShotState& s) { return s.card && s.card->editor ? reinterpret_cast<HWND>(s.card->editor) : HWND{}; });
  std::optional<std::string> text;
  // The length is read first so that window_text's buffer holds the whole text; a negative length
  // is clamped to 0.
  if (editor) text = window_text(editor, static_cast<std::size_t>(std::max(::GetWindowTextLengthW(editor), 0)));
  // DestroyWindow and SetFocus run outside with_state because they send messages back to
  // shot_wnd_proc, whose accesses would otherwise find the state in use.
  if (editor) ::DestroyWindow(editor);
  ::SetFocus(window);
  with_state([&](ShotState& s) {
    s.end_card_edit(text ? std::optional<std::string_view>(*text) : std::nullopt);
    return 0;
  });
  invalidate(window);
}

// OCR runs on the UI thread: the card's loading state is rendered and painted first, and
// recognize_text then blocks until it has a result.
void recognise(HWND window) {
  finish_text_box(window, true);
  auto image = with_state([](ShotState& s) { return s.crop(false); });
  if (!image) return;
  const bool upscale = with_state([](ShotState& s) {
    s.start_ocr_card();
    s.render();
    // Upscaling is asked for below a scale of 1.25: a scale of 1.0 asks for it, 1.5 does not.
    return s.scale < 1.25f;
  });
  invalidate(window);
  ::UpdateWindow(window);  // "正在识别…" is on screen before the work starts
  ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  // The crop's pixels are moved into the call; image is not used afterwards.
  const OcrResult result = recognize_text(image->width, image->height, std::move(image->pixels), upscale);
  const CardContent content = card_content(result.ok, result.text);
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  with_state([&](ShotState& s) {
    s.take_ocr_result(content.mode, content.text);
    return 0;
  });
  invalidate(window);
}

// The overlay is hidden while the dialog is open. A successful write ends the process, while a
// cancelled dialog or a failed write brings the overlay back.
void save(HWND window) {
  finish_text_box(window, true);
  auto image = with_state([](ShotState& s) { return s.crop(true); });
  if (!image) return;
  ::ShowWindow(window, SW_HIDE);
  std::optional<std::filesystem::path> path;
#ifdef TARNIX_SHOT_TEST_HOOKS
  path = save_path_for_tests();
  // In the test build, a path from the environment skips the dialog.
  if (!path)
#endif
    path = ask_save_path(window);
  if (path) {
    auto error = save_png(*path, image->width, image->height, image->pixels.data(), image->pixels.size());
    // save_png yields an error text, or nothing on success.
    if (!error) leave();
    const std::wstring text = L"保存失败：" + to_wide(*error);
    ::MessageBoxW(nullptr, text.c_str(), kTitle, MB_ICONWARNING);
  }
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
}

}  // namespace

StateCell& state_cell() {
  // thread_local gives each thread its own cell; the overlay state lives in the UI thread's cell.
  thread_local StateCell cell;
  return cell;
}

void finish_text_box(HWND window, bool commit) {
  // The handle is cleared within this first access, so a later finish (the commit that
  // WM_KILLFOCUS posts while the box is destroyed) finds no box and returns.
  HWND box = with_state([](ShotState& s) {
    const auto h = reinterpret_cast<HWND>(s.text_box);
    s.text_box = 0;
    return h;
  });
  if (!box) return;
  // Text is limited to 511 UTF-16 units.
  const std::string text = window_text(box, 511);
  ::DestroyWindow(box);
  ::SetFocus(window);
  with_state([&](ShotState& s) {
    // This runs on discard too, with commit false.
    s.add_text_annotation(text, commit);
    return 0;
  });
  invalidate(window);
}

void run_action(HWND window, const ShotAction& action) {
  // Dispatches on the action's alternative; None and any alternative not listed here do nothing.
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ShotAction::Cancel>) {
          ::ExitProcess(0);
        } else if constexpr (std::is_same_v<T, ShotAction::Done>) {
          // Any open text box is committed before the crop is taken.
          finish_text_box(window, true);
          auto image = with_state([](ShotState& s) { return s.crop(true); });
          // With no crop the overlay stays open.
          if (!image) return;
          copy_dib_to_clipboard(window, image->width, image->height, image->pixels.data(), image->pixels.size());
          leave();
        } else if constexpr (std::is_same_v<T, ShotAction::Save>) {
          save(window);
        } else if constexpr (std::is_same_v<T, ShotAction::Ocr>) {
          recognise(window);
        } else if constexpr (std::is_same_v<T, ShotAction::OpenTextBox>) {
          open_text_box(window, a.at);
        } else if constexpr (std::is_same_v<T, ShotAction::CopyColor>) {
          copy_text_to_clipboard(window, a.text);
          leave();
        } else if constexpr (std::is_same_v<T, ShotAction::EditCard>) {
          if (a.start)
            start_card_edit(window);
          else
            finish_card_edit(window);
        } else if constexpr (std::is_same_v<T, ShotAction::CopyCard>) {
          const std::string text = with_state([](ShotState& s) { return s.card_text(); });
          copy_text_to_clipboard(window, text);
          leave();
        } else if constexpr (std::is_same_v<T, ShotAction::CloseCard>) {
          // close_card hands back the editor's handle so that it is destroyed outside with_state.
          const auto closed = with_state([](ShotState& s) { return s.close_card(); });
          if (closed.editor) ::DestroyWindow(reinterpret_cast<HWND>(closed.editor));
          ::SetFocus(window);
          with_state([](ShotState& s) {
            s.layout_toolbar();
            s.render();
            return 0;
          });
          invalidate(window);
        }
      },
      action.v);
}

LRESULT CALLBACK shot_wnd_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  // Client coordinates are signed 16-bit values; the cast through short keeps negatives from a
  // captured mouse, so 0xFFF6 becomes -10.
  const auto x = static_cast<std::int32_t>(static_cast<short>(LOWORD(lp)));
  const auto y = static_cast<std::int32_t>(static_cast<short>(HIWORD(lp)));
  switch (msg) {
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(window, &ps);
      with_state([&](ShotState& s) {
        ::BitBlt(dc, 0, 0, s.width, s.height, static_cast<GdiPlatform&>(s.platform()).dc(), 0, 0, SRCCOPY);
        return 0;
      });
      ::EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // The blit covers the whole window, so erasing first would only flicker.
      return 1;
    case WM_SETCURSOR: {
      // Outside the client area, the default handling picks the cursor.
      if (LOWORD(lp) != HTCLIENT) break;
      POINT p{};
      ::GetCursorPos(&p);
      const Cursor c = with_state([&](ShotState& s) {
                         // GetCursorPos gives screen coordinates, made relative to the canvas by
                         // the state's origin: a cursor at (-1900, 40) with origin (-1920, 0) maps
                         // to (20, 40). A busy state gives the crosshair.
                         return std::optional<Cursor>(s.cursor_at(p.x - s.origin.x, p.y - s.origin.y));
                       }).value_or(Cursor::Cross);
      ::SetCursor(::LoadCursorW(nullptr, system_cursor(c)));
      return TRUE;
    }
    case WM_KEYDOWN: {
      const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
      // Bit 30 of lParam is the key's previous state, set on auto-repeat.
      const bool repeat = (lp & (1 << 30)) != 0;
      const ShotAction action =
          with_state([&](ShotState& s) { return s.on_key(static_cast<std::uint32_t>(wp), ctrl, repeat); });
      // Invalidated before run_action, which may not return.
      invalidate(window);
      run_action(window, action);
      return 0;
    }
    case WM_MOUSEMOVE:
      // The window is redrawn only when on_mouse_move reports a change.
      if (with_state([&](ShotState& s) { return s.on_mouse_move(x, y); })) invalidate(window);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A click anywhere commits an open text box before the state sees the click.
      finish_text_box(window, true);
      ::SetCapture(window);
      const ShotAction action =
          with_state([&](ShotState& s) { return s.on_mouse_down(x, y, msg == WM_LBUTTONDBLCLK); });
      invalidate(window);
      // A click that yields an action ends the drag it began: capture is released and the drag set
      // to Idle before the action, which may open a dialog or end the process.
      if (!std::holds_alternative<ShotAction::None>(action.v)) {
        ::ReleaseCapture();
        with_state([](ShotState& s) {
          s.drag.v = Drag::Idle{};
          return 0;
        });
        run_action(window, action);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      ::ReleaseCapture();
      with_state([](ShotState& s) {
        s.on_mouse_up();
        return 0;
      });
      invalidate(window);
      return 0;
    case WM_RBUTTONUP:
      // A right click cancels and ends the process.
      run_action(window, ShotAction{ShotAction::Cancel{}});
      return 0;
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wp);
      const auto control = static_cast<std::uintptr_t>(lp);
      // The card editor gets dark text on white; any other edit control, the text box, takes the
      // current annotation colour.
      const bool is_editor = with_state([&](ShotState& s) { return s.card && s.card->editor == control; });
      if (is_editor) {
        ::SetTextColor(dc, RGB(0x1F, 0x24, 0x29));
        ::SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
      }
      const std::uint32_t c =
          with_state([](ShotState& s) { return std::optional<std::uint32_t>(s.color); }).value_or(0xFF3B30);
      // White and yellow text are unreadable on white: a dark field instead.
      if (c == 0xFFFFFF || c == 0xFFCC00) {
        ::SetTextColor(dc, colorref(c));
        ::SetBkColor(dc, RGB(0x40, 0x40, 0x40));
        // Stock brushes are never freed, so returning one here leaks nothing.
        return reinterpret_cast<LRESULT>(::GetStockObject(DKGRAY_BRUSH));
      }
      ::SetTextColor(dc, colorref(c));
      ::SetBkColor(dc, RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    // Posted by text_box_proc.
    case kCommitTextBox:
      finish_text_box(window, true);
      return 0;
    case kDiscardTextBox:
      finish_text_box(window, false);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, msg, wp, lp);
}

}  // namespace shot
