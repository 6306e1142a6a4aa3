// Test build only: plays TARNIX_SHOT_TEST_SCRIPT against the started overlay
// through its real window procedure, one window message at a time:
//   down X Y, dbl X Y, move X Y, up       left button (client pixels)
//   key VK                                WM_KEYDOWN to the overlay
//   type TEXT                             WM_CHAR of each character to the focused control;
//                                         \uXXXX in TEXT is that UTF-16 unit
//   focuskey VK                           WM_KEYDOWN to the focused control
//   slot KIND                             a click on the centre of the toolbar slot of that kind
//   card KIND                             a click on the centre of the card button of that kind
//   pump                                  handles the posted messages queued so far
// Commands are separated by ';'.
#include <windows.h>

#include <cwchar>
#include <sstream>
#include <string>

#include "gdi_platform.h"
#include "overlay.h"

namespace shot {

namespace {

void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void click(HWND w, std::optional<Point> p) {
  if (!p) return;
  ::SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p->x, p->y));
  ::SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(p->x, p->y));
  pump();
}

Point centre(const R& r) { return Point{(r.l + r.r) / 2, (r.t + r.b) / 2}; }

// The command line of a test under Wine carries ASCII safely, other text
// only as escapes.
std::wstring unescape(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 5 < text.size() && text[i + 1] == L'u') {
      out.push_back(static_cast<wchar_t>(std::wcstoul(text.substr(i + 2, 4).c_str(), nullptr, 16)));
      i += 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

void run_test_script(HWND window) {
  const wchar_t* script = _wgetenv(L"TARNIX_SHOT_TEST_SCRIPT");
  if (!script) return;
  std::string all = from_wide(script);
  std::istringstream steps(all);
  std::string step;
  while (std::getline(steps, step, ';')) {
    std::istringstream in(step);
    std::string op;
    in >> op;
    int x = 0, y = 0;
    if (op == "down" || op == "dbl" || op == "move") {
      in >> x >> y;
      const UINT msg = op == "down" ? WM_LBUTTONDOWN : op == "dbl" ? WM_LBUTTONDBLCLK : WM_MOUSEMOVE;
      ::SendMessageW(window, msg, op == "move" ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    } else if (op == "up") {
      ::SendMessageW(window, WM_LBUTTONUP, 0, 0);
    } else if (op == "key") {
      in >> x;
      ::SendMessageW(window, WM_KEYDOWN, static_cast<WPARAM>(x), 1);
    } else if (op == "type") {
      std::string text;
      std::getline(in >> std::ws, text);
      for (wchar_t c : unescape(to_wide(text))) ::SendMessageW(::GetFocus(), WM_CHAR, c, 1);
    } else if (op == "focuskey") {
      in >> x;
      ::SendMessageW(::GetFocus(), WM_KEYDOWN, static_cast<WPARAM>(x), 1);
    } else if (op == "slot") {
      in >> x;
      click(window, with_state([&](ShotState& s) {
              for (const auto& slot : s.slots)
                if (static_cast<int>(slot.kind) == x) return std::optional<Point>(centre(slot.rect));
              return std::optional<Point>();
            }));
    } else if (op == "card") {
      in >> x;
      click(window, with_state([&](ShotState& s) {
              if (s.card)
                for (const auto& b : s.card->buttons)
                  if (static_cast<int>(b.kind) == x) return std::optional<Point>(centre(b.rect));
              return std::optional<Point>();
            }));
    }
    pump();
  }
}

}  // namespace shot
