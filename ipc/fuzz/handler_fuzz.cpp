// Library operations and the user-word listing as any local client may send
// them, answered on a processor with a Wubi table and a few learned words:
// nothing crashes, a library answer is always an Outcome, a listing always a
// JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "ipc/handler.h"
#include "ipc/wire.h"
#include "kovra/base/json.h"
#include "testing/tables.h"

namespace {

kovra::Processor processor() {
  static const auto table =
      kovra::testing::wubi_table("wqiy 你\nvbg 好\ntrnt 我\nwun 们\naaaa 工\nkhk 中\nlgyi 国\nwqvb 你好\nkhlg 中国");
  kovra::Engine engine;
  engine.wubi = table;
  kovra::Processor p = kovra::Processor::create(std::move(engine), kovra::Settings{});
  (void)p.engine.add_word("我们", kovra::PhraseSource::Manual, 1.7e9);
  p.engine.user_dict.demote("khlg", "中国", 1.7e9);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  if (size == 0) return 0;
  // The first byte chooses how the rest is read: as a whole request, as the
  // operation of a Library request, or as the query of a listing.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  ipc::Request request;
  switch (data[0] % 3) {
    case 0: {
      auto decoded = ipc::request_decode(rest);
      if (!decoded) return 0;
      request = std::move(*decoded);
      if (!std::holds_alternative<ipc::ReqLibrary>(request) && !std::holds_alternative<ipc::ReqUserWords>(request))
        return 0;
      break;
    }
    case 1: {
      auto op = parse_op(rest);
      if (!op) return 0;
      request = ipc::ReqLibrary{std::move(*op)};
      break;
    }
    default:
      request = ipc::ReqUserWords{std::string(rest)};
  }
  Processor p = processor();
  const ipc::Response answer = ipc::handle_request(p, request, 1.7e9);
  const auto* text = std::get_if<ipc::RespText>(&answer);
  if (!text) std::abort();
  if (std::holds_alternative<ipc::ReqLibrary>(request)) {
    if (!parse_outcome(text->text)) std::abort();
  } else {
    auto listing = json::parse(text->text);
    if (!listing || !listing->is_object()) std::abort();
  }
  // The listing after the operation answers too.
  const ipc::Response after = ipc::handle_request(p, ipc::ReqUserWords{""}, 1.7e9);
  if (!std::holds_alternative<ipc::RespText>(after)) std::abort();
  return 0;
}
