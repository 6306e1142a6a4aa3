#include "settings/library_client.h"

#include <mutex>

#include "ipc/handler.h"
#include "ipc/library_answers.h"

namespace kovra::settings {
namespace {

Outcome failure(std::string_view text, std::string_view cause) {
  Outcome o;
  o.ok = false;
  o.message = std::string(text);
  if (!cause.empty()) o.message += "（" + std::string(cause) + "）";
  o.message += "。";
  return o;
}

}  // namespace

double library_exchange_seconds(const Op& op) {
  if (std::holds_alternative<OpImport>(op) || std::holds_alternative<OpImportCodeTable>(op) ||
      std::holds_alternative<OpAddDiscovered>(op))
    return kLibraryImportSeconds;
  return kTextRequestSeconds;
}

Processor load_engine_locally(const platform::Path& data_dir, const std::optional<platform::Path>& program_dir) {
  const auto dirs = local_model_dirs(data_dir, program_dir);
  return Processor::open(dirs, data_dir);
}

Outcome send_library_op(ServerLink& link, const platform::Path& data_dir,
                        const std::optional<platform::Path>& program_dir, Op op, double now) {
  const double seconds = library_exchange_seconds(op);
  const ipc::Request request = ipc::ReqLibrary{std::move(op)};
  ServerReply r = server_exchange(link, request, seconds);
  switch (r.reach) {
    case Reach::Answered: {
      // The server ran and may have applied the operation: an answer that
      // cannot be read is a failure, never a reason to apply it here too. The
      // reader's description is for developers, not for the user.
      const auto* text = std::get_if<ipc::RespText>(&*r.response);
      auto outcome = text ? ipc::read_outcome(text->text) : Result<Outcome>(Error{"not a text answer"});
      if (!outcome) return failure("输入法的回答无法识别，这次的改动可能没有完成", "");
      return std::move(*outcome);
    }
    case Reach::Unreachable:
    case Reach::NoAnswer:
      return failure("输入法没有响应，这次的改动可能没有完成，请稍后再试", r.error);
    case Reach::NotRunning:
      break;
  }
  // No server owns the library: the same handling as the server's, saving
  // included, so that a failed save is reported as a failure. An import job
  // and the window may both get here at once: one at a time, each reading
  // what the one before saved, so that neither save drops the other's words.
  static std::mutex local_library;
  std::lock_guard lock(local_library);
  Processor p = load_engine_locally(data_dir, program_dir);
  return ipc::library_apply_and_save(p, std::get<ipc::ReqLibrary>(request).op, now > 0 ? now : 0);
}

}  // namespace kovra::settings
