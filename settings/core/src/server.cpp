#include "settings/server.h"

#include "ipc/handler.h"
#include "kovra/input/processor.h"
#include "kovra/records/telemetry.h"

namespace kovra::settings {
namespace {

class PipeServerLink final : public ServerLink {
 public:
  Result<ipc::PipeConnection> connect(double timeout_s) override { return ipc::pipe_connect(name_, timeout_s); }

 private:
  std::string name_ = ipc::pipe_name();
};

// The user's text for a failure, its cause in full-width parentheses.
std::string with_cause(std::string_view text, std::string_view cause) {
  std::string out(text);
  if (!cause.empty()) out += "（" + std::string(cause) + "）";
  return out + "。";
}

// Ok is done; the server answers a failed save with a Text holding it.
MaintenanceOutcome from_answer(const ipc::Response& r, std::string_view failed) {
  if (std::holds_alternative<ipc::RespOk>(r)) return {true, {}};
  if (const auto* t = std::get_if<ipc::RespText>(&r)) return {false, with_cause(failed, t->text)};
  return {false, with_cause(failed, "")};
}

// A maintenance request to the server; none when no server runs and the
// work is to be done here. `what` names the data in the user's texts.
std::optional<MaintenanceOutcome> ask_server(ServerLink& link, const ipc::Request& request, std::string_view what) {
  ServerReply r = server_exchange(link, request, kMaintenanceSeconds);
  switch (r.reach) {
    case Reach::Answered:
      return from_answer(*r.response, "输入法没能保存清除后的" + std::string(what));
    case Reach::Unreachable:
    case Reach::NoAnswer:
      return MaintenanceOutcome{
          false, with_cause("输入法没有响应，" + std::string(what) + "可能没有清除，请稍后再试", r.error)};
    case Reach::NotRunning:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ServerLink> pipe_server_link() { return std::make_unique<PipeServerLink>(); }

ServerReply server_exchange(ServerLink& link, const ipc::Request& request, double exchange_s) {
  ServerReply reply;
  auto conn = link.connect(kConnectSeconds);
  if (!conn) {
    reply.reach =
        ipc::pipe_error_kind(conn.error()) == ipc::PipeErrorKind::NotFound ? Reach::NotRunning : Reach::Unreachable;
    reply.error = conn.error().message;
    return reply;
  }
  auto answer = ipc::pipe_call(*conn, request, exchange_s);
  conn->close();
  if (!answer) {
    reply.reach = Reach::NoAnswer;
    reply.error = answer.error().message;
    return reply;
  }
  reply.reach = Reach::Answered;
  reply.response = std::move(*answer);
  return reply;
}

std::optional<std::string> server_request_text(ServerLink& link, const ipc::Request& request) {
  ServerReply r = server_exchange(link, request, kTextRequestSeconds);
  if (r.reach != Reach::Answered) return std::nullopt;
  if (auto* t = std::get_if<ipc::RespText>(&*r.response)) return std::move(t->text);
  return std::nullopt;
}

std::vector<platform::Path> local_model_dirs(const platform::Path& data_dir,
                                             const std::optional<platform::Path>& program_dir) {
  std::vector<platform::Path> dirs{data_dir / "models"};
  // An unknown program folder would read as the working folder.
  if (program_dir && !program_dir->empty()) dirs.push_back(*program_dir);
  return dirs;
}

MaintenanceOutcome clear_learned(ServerLink& link, const platform::Path& data_dir,
                                 const std::optional<platform::Path>& program_dir, double now) {
  if (auto served = ask_server(link, ipc::ReqClearLearned{}, "学习记录")) return *served;
  // The server's own handling of the request, on a processor of our own, so
  // that both clear and save the same stores.
  const auto dirs = local_model_dirs(data_dir, program_dir);
  Processor p = Processor::open(dirs, data_dir);
  return from_answer(ipc::handle_request(p, ipc::ReqClearLearned{}, now), "保存学习记录失败");
}

MaintenanceOutcome reset_stats(ServerLink& link, const platform::Path& data_dir) {
  if (auto served = ask_server(link, ipc::ReqResetStats{}, "统计")) return *served;
  StatsStore stats = StatsStore::load(data_dir / "stats.json");
  stats.reset();
  if (Status s = stats.save(); !s) return {false, with_cause("保存统计失败", s.error().message)};
  return {true, {}};
}

}  // namespace kovra::settings
