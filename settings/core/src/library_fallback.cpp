/*
 * Sends a library operation to the running server and returns the outcome it reports. Only when no
 * server is running does it open the engine locally and apply and save the operation itself. An
 * unreadable answer, or a server that cannot be reached or does not answer, yields an Outcome
 * carrying only a message, and nothing is applied locally.
 */
#include "settings/library_fallback.h"

#include "ipc/handler.h"
#include "kovra/input/processor.h"

namespace kovra::settings {

Outcome library_op_with_fallback(ServerLink& link, const Op& op, const platform::Path& data_dir,
                                 const std::optional<platform::Path>& program_dir, double now) {
  ServerReply r = server_exchange(link, ipc::ReqLibrary{op}, kTextRequestSeconds);
  if (r.reach == Reach::Answered && r.response) {
    if (const auto* text = std::get_if<ipc::RespText>(&*r.response)) {
      if (Result<Outcome> outcome = parse_outcome(text->text)) return *outcome;
    }
    Outcome bad;
    bad.message = "输入法的回答无法识别";
    return bad;
  }
  if (r.reach != Reach::NotRunning) {
    Outcome failed;
    failed.message = "输入法没有响应（" + r.error + "）";
    return failed;
  }
  const auto dirs = local_model_dirs(data_dir, program_dir);
  Processor p = Processor::open(dirs, data_dir);
  return ipc::library_apply_and_save(p, op, now);
}

}  // namespace kovra::settings
