// The look-up's actions off its thread's hot path: speech waits for its
// worker and a program start may take a while, so neither may run where the
// mouse hook would wait.
#include "lookup_actions_win.h"

#include <windows.h>

#include "assistant_win.h"
#include "desktop/speech.h"
#include "kovra/base/threads.h"
#include "lookup_state_win.h"

namespace kovra::server {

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
