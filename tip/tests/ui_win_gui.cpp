// The text service's windows on their own, without a framework: created
// lazily and in pairs per thread, coalesced updates, fonts by resolution,
// placement without needless moves. Needs a display: run by wine_typing.sh
// under Xvfb.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "desktop/win/com_object.h"
#include "idle_win.h"
#include "testing/win/driver.h"
#include "ui_win.h"

namespace kovra::tip {
namespace {

Panel two_items() {
  Panel p;
  p.items = {PanelItem{"你好", std::nullopt}, PanelItem{"你们", std::string("wqwu")}};
  return p;
}

// Takes every update message of the thread's queue, counting them, and lets
// the windows handle them.
int run_updates() {
  int n = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, kUpdateMessage, kUpdateMessage, PM_REMOVE)) {
    ++n;
    DispatchMessageW(&msg);
  }
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return n;
}

std::wstring title(HWND h) {
  wchar_t buf[64];
  int n = GetWindowTextW(h, buf, 64);
  return std::wstring(buf, n > 0 ? n : 0);
}

// Each case on a thread of its own: the windows and fonts are per thread.
template <typename F>
void on_thread(F f) {
  std::thread t(f);
  t.join();
}

TEST(UiWindows, HidingCreatesNothingAndTheFirstPanelCreatesThePair) {
  on_thread([] {
    panel_hide_if_shown();
    EXPECT_FALSE(ui_windows_exist());
    EXPECT_EQ(run_updates(), 0);

    panel_show(two_items(), Rect{100, 100, 101, 120}, false, 16);
    ASSERT_TRUE(ui_windows_exist());
    const WindowPair w = ui_windows();
    ASSERT_TRUE(w.panel && w.badge);
    RECT r{};
    GetWindowRect(w.badge, &r);
    EXPECT_FALSE(IsWindowVisible(w.badge));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right - r.left, 10);
    EXPECT_EQ(r.bottom - r.top, 10);
    EXPECT_EQ(GetWindowLongW(w.panel, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    // Nothing is laid out before the message arrives.
    EXPECT_FALSE(IsWindowVisible(w.panel));
    EXPECT_EQ(run_updates(), 1);
    EXPECT_TRUE(IsWindowVisible(w.panel));
    GetWindowRect(w.panel, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 124);
    EXPECT_EQ(SendMessageW(w.panel, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

    panel_hide_if_shown();
    EXPECT_EQ(run_updates(), 1);
    EXPECT_FALSE(IsWindowVisible(w.panel));
    ASSERT_TRUE(panel_view_copy());  // the view outlives the hiding
    EXPECT_EQ(panel_view_copy()->model.items.size(), 2u);
  });
}

TEST(UiWindows, ABurstOfRequestsCostsOneLayoutOfTheNewest) {
  on_thread([] {
    Panel p;
    for (const char* word : {"一", "二", "三"}) {
      p.items.push_back(PanelItem{word, std::nullopt});
      panel_show(p, Rect{100, 100, 101, 120}, false, 16);
    }
    EXPECT_EQ(run_updates(), 1);
    ASSERT_TRUE(panel_view_copy());
    EXPECT_EQ(panel_view_copy()->model.items.size(), 3u);

    badge_show("中", Rect{10, 10, 11, 30});
    badge_show("英", Rect{20, 10, 21, 30});
    EXPECT_EQ(run_updates(), 1);
    const WindowPair w = ui_windows();
    EXPECT_EQ(title(w.badge), L"英");
    EXPECT_TRUE(IsWindowVisible(w.badge));
    RECT r{};
    GetWindowRect(w.badge, &r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 34);
    // A panel laid out afterwards hides the badge; a badge leaves the panel.
    panel_show(two_items(), Rect{100, 100, 101, 120}, false, 16);
    run_updates();
    EXPECT_FALSE(IsWindowVisible(w.badge));
    badge_show("英", Rect{20, 10, 21, 30});
    run_updates();
    EXPECT_TRUE(IsWindowVisible(w.panel));
    EXPECT_TRUE(IsWindowVisible(w.badge));
  });
}

TEST(UiWindows, EveryThreadHasItsOwnPair) {
  HWND first = nullptr, second = nullptr;
  on_thread([&] { first = ui_windows().panel; });
  on_thread([&] { second = ui_windows().panel; });
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
}

TEST(UiWindows, EachIsCountedFromItsCreationToItsDestruction) {
  on_thread([] {
    const long before = ui_live_windows();
    panel_show(two_items(), Rect{100, 100, 101, 120}, false, 16);
    const WindowPair w = ui_windows();
    EXPECT_EQ(ui_live_windows(), before + 2);
    run_updates();
    DestroyWindow(w.badge);
    EXPECT_EQ(ui_live_windows(), before + 1);
    DestroyWindow(w.panel);
    EXPECT_EQ(ui_live_windows(), before);
  });
}

TEST(UiWindows, FontsAreCachedByPixelSizeAndWeight) {
  on_thread([] {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    HFONT f = ui_font(16, false, dc);
    EXPECT_EQ(ui_font(16, false, dc), f);
    EXPECT_NE(ui_font(16, true, dc), f);
    LOGFONTW lf{};
    ASSERT_TRUE(GetObjectW(f, sizeof lf, &lf));
    EXPECT_EQ(lf.lfHeight, font_height(dpi, 16));
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    ASSERT_TRUE(GetObjectW(ui_font(15, true, dc), sizeof lf, &lf));
    EXPECT_EQ(lf.lfWeight, FW_SEMIBOLD);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"Microsoft YaHei UI");
    ReleaseDC(nullptr, dc);
  });
}

TEST(UiWindows, PlacingAVisibleWindowWhereItIsMovesNothing) {
  on_thread([] {
    HWND h = ui_windows().badge;
    place_window(h, 30, 40, 50, 20);
    EXPECT_TRUE(IsWindowVisible(h));
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 80);
    EXPECT_EQ(r.bottom, 60);
    // Moved behind its back: placing at the same geometry puts it back.
    SetWindowPos(h, nullptr, 31, 40, 50, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    place_window(h, 30, 40, 50, 20);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 30);
    place_window(h, 30, 40, 50, 20);  // unchanged: no call at all
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 30);
  });
}

// The part of the window that waits for a paint, after the update messages
// alone ran (none when nothing waits).
std::optional<RECT> waiting_paint(HWND h) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, kUpdateMessage, kUpdateMessage, PM_REMOVE)) DispatchMessageW(&msg);
  RECT r{};
  if (!GetUpdateRect(h, &r, FALSE)) return std::nullopt;
  return r;
}

TEST(UiWindows, EveryChangeOfThePanelPaintsItWhole) {
  on_thread([] {
    Panel p = two_items();
    const Rect caret{100, 100, 101, 120};
    panel_show(p, caret, false, 16);
    const HWND h = ui_windows().panel;
    auto whole = [h] {
      RECT c{};
      GetClientRect(h, &c);
      return c;
    };
    auto expect_whole = [&](const char* what) {
      SCOPED_TRACE(what);
      const std::optional<RECT> r = waiting_paint(h);
      ASSERT_TRUE(r);
      const RECT c = whole();
      EXPECT_TRUE(r->left == c.left && r->top == c.top && r->right == c.right && r->bottom == c.bottom);
      run_updates();
      EXPECT_FALSE(waiting_paint(h));
    };
    expect_whole("shown");
    p.items.push_back(PanelItem{"你们好", std::nullopt});
    panel_show(p, caret, false, 16);
    expect_whole("resized");
    panel_show(p, Rect{140, 100, 141, 120}, false, 16);
    expect_whole("moved");
    p.no_first = true;  // the same size at the same place
    panel_show(p, Rect{140, 100, 141, 120}, false, 16);
    expect_whole("redrawn in place");
    panel_show(p, Rect{140, 100, 141, 120}, false, 16);
    EXPECT_FALSE(waiting_paint(h)) << "unchanged";
  });
}

TEST(UiWindows, HidingAHiddenPanelPostsNothingButAShowOnItsWayIsUndone) {
  on_thread([] {
    panel_show(two_items(), Rect{100, 100, 101, 120}, false, 16);
    run_updates();
    const HWND h = ui_windows().panel;
    ASSERT_TRUE(IsWindowVisible(h));
    panel_hide_if_shown();
    EXPECT_EQ(run_updates(), 1);
    EXPECT_FALSE(IsWindowVisible(h));
    panel_hide_if_shown();
    EXPECT_EQ(run_updates(), 0);
    panel_show(two_items(), Rect{100, 100, 101, 120}, false, 16);
    panel_hide_if_shown();
    EXPECT_EQ(run_updates(), 1);
    EXPECT_FALSE(IsWindowVisible(h));
  });
}

TEST(UiWindows, EitherWindowAnswersTheLayoutTimeOnceAndStartsAgain) {
  on_thread([] {
    panel_show(two_items(), Rect{100, 100, 101, 120}, false, 16);
    run_updates();
    const WindowPair w = ui_windows();
    EXPECT_GT(SendMessageW(w.panel, kLayoutTimeMessage, 0, 0), 0);
    EXPECT_EQ(SendMessageW(w.badge, kLayoutTimeMessage, 0, 0), 0);
    badge_show("中", Rect{10, 10, 11, 30});
    run_updates();
    EXPECT_GT(SendMessageW(w.badge, kLayoutTimeMessage, 0, 0), 0);
    // Hiding lays nothing out.
    panel_hide_if_shown();
    run_updates();
    EXPECT_EQ(SendMessageW(w.panel, kLayoutTimeMessage, 0, 0), 0);
  });
}

using kovra::testing::run_messages_until;

TEST(IdleTasks, WaitForTheLoopWithTheModuleHeldInUse) {
  on_thread([] {
    const long base = win::com_module_count();
    int ran = 0;
    run_when_idle([&] { ++ran; });
    run_when_idle([&] {
      ++ran;
      // Queued while the idle tasks run: waits for the next idle time.
      run_when_idle([&] { ran += 10; });
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(win::com_module_count(), base + 1);
    ASSERT_TRUE(run_messages_until([&] { return ran >= 2; }));
    EXPECT_EQ(ran, 2);
    ASSERT_TRUE(run_messages_until([&] { return ran == 12; }));
    EXPECT_TRUE(run_messages_until([&] { return win::com_module_count() == base; }));
  });
}

TEST(IdleTasks, DeactivationRunsThemAtOnce) {
  on_thread([] {
    const long base = win::com_module_count();
    int ran = 0;
    run_when_idle([&] { ++ran; });
    run_when_idle([] { throw 1; });  // kept inside
    run_idle_tasks_now();
    EXPECT_EQ(ran, 1);
    // The module is let go at once: after deactivation the loop may never
    // run the timer (a thread that ends would keep it in use for good).
    EXPECT_EQ(win::com_module_count(), base);
    // A task queued after them waits on a timer of its own, and holds the
    // module until it ran.
    run_when_idle([&] { ran += 10; });
    EXPECT_EQ(win::com_module_count(), base + 1);
    EXPECT_TRUE(run_messages_until([&] { return ran == 11; }));
    EXPECT_TRUE(run_messages_until([&] { return win::com_module_count() == base; }));
  });
}

}  // namespace
}  // namespace kovra::tip
