#include "session.h"

#include <istream>
#include <ostream>
#include <string>

namespace kovra::type_tool {

ipc::Ui ui_of(const Processor& p) {
  const Settings& s = p.settings;
  ipc::Ui ui;
  ui.vertical = s.candidate_layout == CandidateLayout::Vertical;
  ui.font_px = static_cast<std::int32_t>(s.candidate_font_size);
  ui.chinese = p.mode == Mode::Chinese;
  ui.gloss = s.show_gloss;
  ui.punctuation = s.chinese_punctuation_enabled;
  ui.pinyin = s.input_scheme == InputScheme::Pinyin;
  ui.verbose_perf = s.verbose_perf_log;
  ui.traditional = s.traditional_output;
  return ui;
}

std::optional<ipc::Response> answer(Processor& p, const ipc::Request& request, bool& quit) {
  using namespace ipc;
  return std::visit(
      [&](const auto& r) -> std::optional<Response> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ReqWants>) {
          return RespWants{p.wants(r.ev, r.now)};
        } else if constexpr (std::is_same_v<T, ReqTestKey>) {
          return RespWants{p.test_key(r.ev, r.now)};
        } else if constexpr (std::is_same_v<T, ReqProcess>) {
          Output out = p.process(r.ev, r.now);
          return RespOutput{std::move(out), ui_of(p)};
        } else if constexpr (std::is_same_v<T, ReqToggleMode>) {
          Output out = p.toggle_mode(r.now);
          return RespOutput{std::move(out), ui_of(p)};
        } else if constexpr (std::is_same_v<T, ReqQuit>) {
          quit = true;
          return RespOk{};
        } else if constexpr (std::is_same_v<T, ReqTelemetryPreview>) {
          return RespText{""};
        } else {
          return std::nullopt;
        }
      },
      request);
}

int run(Processor& p, std::istream& in, std::ostream& out, std::ostream& err) {
  int status = 0;
  bool quit = false;
  std::string line;
  while (!quit && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto request = ipc::request_decode(line);
    if (!request) {
      err << request.error().message << '\n';
      status = 1;
      continue;
    }
    auto response = answer(p, request.value(), quit);
    if (!response) {
      err << "request not served by kovra-type: " << line << '\n';
      status = 1;
      continue;
    }
    out << ipc::to_json(*response) << '\n';
    out.flush();
  }
  p.save();
  return status;
}

}  // namespace kovra::type_tool
