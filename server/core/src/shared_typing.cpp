#include "server/shared_typing.h"

#include <string>
#include <variant>

#include "ipc/handler.h"

namespace kovra::server {
namespace {

// Processes seen at once are few; the table only grows with processes that
// come and go, and is emptied when it gets large. A stale request lives only
// for the moment its client gave it up.
constexpr std::size_t kMaxRemembered = 4096;

}  // namespace

std::uint64_t typing_identity(const TypingClient& c) {
  return c.pid != 0 ? c.pid : (std::uint64_t{1} << 32) + c.connection;
}

std::string typing_who(std::uint64_t identity) {
  return identity >> 32 ? "a client of unknown pid" : "pid " + std::to_string(identity);
}

TypingKind typing_kind(const ipc::Request& r) {
  if (std::holds_alternative<ipc::ReqWants>(r)) return TypingKind::Question;
  if (std::holds_alternative<ipc::ReqSwitches>(r)) return TypingKind::Choice;
  const auto* p = std::get_if<ipc::ReqProcess>(&r);
  if (!p) return TypingKind::Key;  // TestKey, ToggleMode
  if (std::holds_alternative<EventBlur>(p->ev)) return TypingKind::Leave;
  if (std::holds_alternative<EventBefore>(p->ev)) return TypingKind::Caret;
  return TypingKind::Key;
}

SharedTyping::Turn SharedTyping::before(Processor& p, const ipc::Request& r, const TypingClient& client, double now,
                                        const std::function<void(const std::string&)>& log) {
  const TypingKind kind = typing_kind(r);
  if (kind == TypingKind::Question || kind == TypingKind::Choice) return Turn::Run;
  if (client.pid != 0) {
    auto [at, fresh] = newest_.try_emplace(client.pid, client.connection);
    if (!fresh) {
      if (client.connection < at->second) return Turn::Stale;
      at->second = client.connection;
    } else if (newest_.size() > kMaxRemembered) {
      newest_.clear();
      newest_.emplace(client.pid, client.connection);
    }
  }
  const std::uint64_t id = typing_identity(client);
  const bool typist = !typist_ || *typist_ == id;
  switch (kind) {
    case TypingKind::Leave:
      if (typist) return Turn::Run;
      // It left that document: what it said of its caret is gone with it.
      if (pending_before_ && pending_before_->who == id) pending_before_.reset();
      return Turn::Skip;
    case TypingKind::Caret:
      if (typist) return Turn::Run;
      pending_before_ = Before{id, std::get<EventBefore>(std::get<ipc::ReqProcess>(r).ev).ch};
      return Turn::Skip;
    case TypingKind::Key:
    case TypingKind::Question:
    case TypingKind::Choice:
      break;
  }
  if (!typist) {
    if (p.composing()) {
      log(typing_who(id) + " typed: the open code of " + typing_who(*typist_) + " was dropped");
      dropped_ = typist_;
    }
    // What the typist's document would have heard from its own focus change.
    (void)p.process(EventBlur{}, now);
  }
  if (!typist || !typist_) {
    typist_ = id;
    if (pending_before_ && pending_before_->who == id) {
      (void)p.process(EventBefore{pending_before_->ch}, now);
      pending_before_.reset();
    }
  }
  return Turn::Run;
}

ipc::Response SharedTyping::skipped_answer(const Processor& p) { return ipc::RespOutput{Output{}, ipc::ui_of(p)}; }

}  // namespace kovra::server
