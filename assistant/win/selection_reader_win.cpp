// Reading the selection of another application, on the worker thread: UI
// Automation's text pattern at the focus or under the pointer, then the
// focused Edit control by its messages, each bounded so a hung application
// holds only this thread. Test builds read a file instead (Wine has no UI
// Automation).
#include "selection_reader_win.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/win/com_ptr.h"
#include "desktop/win/uia.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "lookup_state_win.h"

namespace kovra::server {

// ---- the request channel from the look-up thread to the worker ----

struct UiaChannel {
  // Guards points and closed, shared by the look-up thread and the worker.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Point> points;
  bool closed = false;

  void send(Point p) {
    {
      std::lock_guard lock(mutex);
      points.push_back(p);
    }
    // The notification comes after the lock is released, so the woken worker does not block on it
    // at once.
    ready.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_one();
  }
  // Blocks until a point arrives or the channel closes. Closing wins over any points still queued,
  // which are dropped.
  std::optional<Point> receive() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return closed || !points.empty(); });
    if (closed) return std::nullopt;  // the request in hand was the last
    Point p = points.front();
    points.pop_front();
    return p;
  }
};

// The worker holds its own reference to the channel, so closing it in the destructor is what makes
// receive return nullopt and the worker end.
UiaSender::UiaSender(std::shared_ptr<UiaChannel> c) : channel_(std::move(c)) {}
UiaSender::~UiaSender() { channel_->close(); }
void UiaSender::send(Point p) { channel_->send(p); }

// A single definition of the slot the worker fills and the look-up thread empties.
PendingSelection g_pending;

namespace {

// ---- reading selections ----

std::string process_name_of(DWORD pid) {
  // The limited query right is enough for the image name. The handle is closed before the name is
  // used.
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return {};
  wchar_t buf[512];
  DWORD size = 512;
  const BOOL ok = QueryFullProcessImageNameW(h, 0, buf, &size);
  CloseHandle(h);
  if (!ok) return {};
  // On success, size holds the number of characters written, without the terminator.
  std::u16string_view path(reinterpret_cast<const char16_t*>(buf), size);
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  const std::size_t slash = path.rfind(u'\\');
  if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
  return to_lower(utf16_to_utf8_lossy(path));
}

std::optional<std::string> non_blank(std::u16string_view units) {
  std::string text = utf16_to_utf8_lossy(units);
  // Text that is only white space counts as no selection. Other text is returned untrimmed.
  if (trim_white_space(text).empty()) return std::nullopt;
  return text;
}

// Only the first selected range is read, and at most 64 units of it.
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
  // The BSTR is copied using its stored length before it is freed, so embedded nulls are kept.
  std::u16string units(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return non_blank(units);
}

bool send_bounded(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR* result) {
  // Fails when the target is hung or takes longer than 200 ms, so one bad application stalls this
  // worker by at most that long per call.
  return SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG, 200, result) != 0;
}

// Reads the focused window of the foreground thread, only when its class is "edit" in any case and
// it is not a password field. The answer is the text and the owning process's name.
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
  // An empty or reversed selection is refused, as is one over 60 units: start 10 and end 75 spans
  // 65 and is refused.
  if (!(start < end) || end - start > 60) return std::nullopt;
  DWORD_PTR length = 0;
  if (!send_bounded(edit, WM_GETTEXTLENGTH, 0, 0, &length)) return std::nullopt;
  // A length below end means the selection lies past the text, and the slice below would read out
  // of bounds.
  if (length > 200000 || length < end) return std::nullopt;
  // One more unit for the terminator that WM_GETTEXT writes.
  std::vector<wchar_t> buf(length + 1, L'\0');
  if (!send_bounded(edit, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(buf.data()), &r)) return std::nullopt;
  auto text = non_blank(std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()) + start, end - start));
  if (!text) return std::nullopt;
  DWORD pid = 0;
  GetWindowThreadProcessId(edit, &pid);
  return std::make_pair(std::move(*text), process_name_of(pid));
}

// focus() must succeed before the focus_ methods are called, since they use the element it caches.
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
    // 0 when the process id cannot be read.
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
    // The file is read again on every request. An unset variable, an unreadable file or an empty
    // file gives no selection.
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
  // The worker joins the multithreaded apartment before creating UI Automation.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#ifdef TARNIX_LOOKUP_TEST_READER
  FileReader reader;
#else
  win::ComPtr<win::IUIAutomation> uia;
  // UI Automation is created in-process. If it cannot be, the worker ends at once.
  if (FAILED(CoCreateInstance(win::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, win::IID_IUIAutomation,
                              reinterpret_cast<void**>(uia.put()))) ||
      !uia) {
    lookup_log("lookup: UI Automation unavailable");
    return;
  }
#endif
  // Runs until the channel closes, one request per point the hook sent.
  while (auto point = channel->receive()) {
    // The application finishes its own selection first.
    Sleep(120);
#ifndef TARNIX_LOOKUP_TEST_READER
    // A fresh reader per request, so a focus element cached for an earlier point is never reused.
    UiaReader reader(uia.get());
#endif
    auto found = read_selection(reader, *point, lookup_log, [] { return platform::now_monotonic(); });
    if (!found) continue;
    // The find is stored before the message is posted, so the look-up thread finds it when
    // kNewSelection arrives.
    g_pending.put(std::move(found->word), *point);
    // The icon handle is read under the cell's lock.
    PostMessageW(cell->get(), kNewSelection, 0, 0);
  }
}

}  // namespace

// The worker gets its own references to the channel and the cell. The caller's returned reference
// goes to a UiaSender, whose destruction stops the worker.
std::shared_ptr<UiaChannel> lookup_start_uia_worker(std::shared_ptr<IconCell> cell) {
  auto channel = std::make_shared<UiaChannel>();
  (void)spawn_detached([channel, cell = std::move(cell)] { lookup_uia_thread(channel, cell); });
  return channel;
}

}  // namespace kovra::server
