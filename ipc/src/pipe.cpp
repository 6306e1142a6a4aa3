/*
 * Moves length-prefixed frames over a Transport under deadlines, maps pipe failures to and from
 * std::errc codes, and builds the name, security descriptor and trust check of the per-user pipe.
 * A frame is a four-byte length head followed by that many payload bytes. pipe_call writes a
 * request frame, then reads one response frame, both under a single deadline on the monotonic
 * clock. An error's kind travels only as a generic-category code, so pipe_error and
 * pipe_error_kind must map the same pairs.
 */
#include "ipc/pipe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kovra/base/bytes.h"

namespace kovra::ipc {

// Each kind gets its own errc, so pipe_error_kind recovers it; System is io_error, which the
// reverse mapping reaches by its default.
Error pipe_error(PipeErrorKind kind, std::string message) {
  std::errc c = std::errc::io_error;
  switch (kind) {
    case PipeErrorKind::NotFound:
      c = std::errc::no_such_file_or_directory;
      break;
    case PipeErrorKind::TimedOut:
      c = std::errc::timed_out;
      break;
    case PipeErrorKind::BrokenPipe:
      c = std::errc::broken_pipe;
      break;
    case PipeErrorKind::InvalidData:
      c = std::errc::bad_message;
      break;
    case PipeErrorKind::System:
      c = std::errc::io_error;
      break;
    case PipeErrorKind::Unsent:
      c = std::errc::not_connected;
      break;
    case PipeErrorKind::Untrusted:
      c = std::errc::permission_denied;
      break;
  }
  return Error{std::move(message), std::make_error_code(c)};
}

PipeErrorKind pipe_error_kind(const Error& e) {
  // A code from any other category, such as a system error, reads as System even if its number
  // matches one of these.
  if (e.code.category() != std::generic_category()) return PipeErrorKind::System;
  switch (static_cast<std::errc>(e.code.value())) {
    case std::errc::no_such_file_or_directory:
      return PipeErrorKind::NotFound;
    case std::errc::timed_out:
      return PipeErrorKind::TimedOut;
    case std::errc::broken_pipe:
      return PipeErrorKind::BrokenPipe;
    case std::errc::bad_message:
      return PipeErrorKind::InvalidData;
    case std::errc::not_connected:
      return PipeErrorKind::Unsent;
    case std::errc::permission_denied:
      return PipeErrorKind::Untrusted;
    default:
      return PipeErrorKind::System;
  }
}

// For example, 2.5 ms left gives 2; under 1 ms gives 0, which callers treat as timed out; NaN
// gives 0; a long or infinite wait is capped at kWaitCap, so the loop waits again after each
// capped slice.
std::uint32_t remaining_ms(double deadline, double now) {
  double left = deadline - now;
  if (!(left > 0)) return 0;
  double ms = std::floor(left * 1000.0);
  if (!(ms < static_cast<double>(kWaitCap))) return kWaitCap;
  return static_cast<std::uint32_t>(ms);
}

namespace {

// Moves at least `least` bytes of the buffer, and no more than it holds,
// before the deadline; answers the count moved.
Result<std::size_t> transfer_at_least(Transport& t, std::span<std::uint8_t> buf, std::size_t least, Direction dir,
                                      double deadline) {
  std::size_t done = 0;
  // A single call may move more than `least`, up to the buffer's size, so the count answered can
  // exceed it.
  while (done < least) {
    std::uint32_t wait = remaining_ms(deadline, platform::now_monotonic());
    if (wait == 0) return pipe_error(PipeErrorKind::TimedOut, "timed out");
    auto moved = dir == Direction::Read ? t.read_some(buf.data() + done, buf.size() - done, wait)
                                        : t.write_some(buf.data() + done, buf.size() - done, wait);
    if (!moved) return moved.error();
    // A call that moves nothing means the other end is gone; stopping here keeps the loop from
    // spinning until the deadline.
    if (*moved == 0)
      return pipe_error(PipeErrorKind::BrokenPipe,
                        dir == Direction::Read ? "failed to fill whole buffer" : "failed to write whole buffer");
    done += *moved;
  }
  return done;
}

}  // namespace

Status pipe_transfer(Transport& t, std::span<std::uint8_t> buf, Direction dir, double deadline) {
  if (auto moved = transfer_at_least(t, buf, buf.size(), dir, deadline); !moved) return moved.error();
  return {};
}

// The head is written by packed_write_u32 and read back by read_u32 in frame_read.
std::string frame_encode(std::string_view payload) {
  std::string out;
  out.reserve(4 + payload.size());
  packed_write_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

Status write_all(Transport& t, std::string_view bytes, double deadline) {
  // A write only reads the buffer.
  auto* p = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
  return pipe_transfer(t, {p, bytes.size()}, Direction::Write, deadline);
}

Result<std::string> frame_read(Transport& t, double deadline, double rest_seconds) {
  std::uint8_t head[4] = {};
  // Waiting for the first byte uses the whole deadline, so an idle connection can sit until a
  // frame starts; this read may already bring up to all four head bytes.
  auto first = transfer_at_least(t, head, 1, Direction::Read, deadline);
  if (!first) return first.error();
  // The frame has begun: what is left of it comes within its own time.
  if (rest_seconds < std::numeric_limits<double>::infinity())
    deadline = std::min(deadline, platform::now_monotonic() + rest_seconds);
  // Reads only the head bytes not yet in; when the first read got all four, the span is empty and
  // nothing is read.
  if (auto s = pipe_transfer(t, std::span(head).subspan(*first), Direction::Read, deadline); !s) return s.error();
  const std::uint32_t n = read_u32(head);
  // The length is checked before any payload memory is taken.
  if (n > kMaxFrame) return pipe_error(PipeErrorKind::InvalidData, "frame too large");
  // Grown a chunk at a time as the bytes arrive.
  constexpr std::size_t kChunk = 64 * 1024;
  std::string payload;
  while (payload.size() < n) {
    const std::size_t at = payload.size();
    // For n = 150000, the buffer grows to 65536, then 131072, then 150000, each step filled before
    // the next.
    payload.resize(at + std::min<std::size_t>(kChunk, n - at));
    auto* p = reinterpret_cast<std::uint8_t*>(payload.data()) + at;
    if (auto s = pipe_transfer(t, {p, payload.size() - at}, Direction::Read, deadline); !s) return s.error();
  }
  return payload;
}

Result<std::string> pipe_call_raw(PipeConnection& c, std::string_view request_frame, double timeout_s) {
  // The deadline is fixed once, so the write and the read of the answer share one timeout.
  double deadline = platform::now_monotonic() + timeout_s;
  if (!c.is_open()) return pipe_error(PipeErrorKind::BrokenPipe, "connection closed");
  if (auto s = write_all(*c.transport(), request_frame, deadline); !s) {
    // A frame is whole or not at all to the server: one it could not take
    // was never handled.
    if (pipe_error_kind(s.error()) == PipeErrorKind::BrokenPipe)
      return pipe_error(PipeErrorKind::Unsent, s.error().message);
    return s.error();
  }
  return frame_read(*c.transport(), deadline);
}

Result<Response> pipe_call(PipeConnection& c, const Request& request, double timeout_s) {
  auto payload = pipe_call_raw(c, request_encode(request), timeout_s);
  if (!payload) return payload.error();
  auto r = response_decode(*payload);
  // A payload that does not decode counts as InvalidData, not as a failure of the transport.
  if (!r) return pipe_error(PipeErrorKind::InvalidData, r.error().message);
  return std::move(r).value();
}

bool is_service_account_sid(std::string_view sid) {
  // The well-known SIDs of LocalSystem, LocalService and NetworkService.
  return sid == "S-1-5-18" || sid == "S-1-5-19" || sid == "S-1-5-20";
}

std::string pipe_name_for(std::string_view sid, std::uint32_t session,
                          const std::optional<std::string>& data_dir_utf8) {
  std::string name = "\\\\.\\pipe\\Tarnix-v" + std::to_string(kProtocolVersion) + "-";
  name.append(sid);
  name += "-" + std::to_string(session);
  // A hash of the data folder is appended, so profiles with different data folders get different
  // pipes.
  if (data_dir_utf8) name += "-" + hex16(fnv1a64(*data_dir_utf8));
  return name;
}

std::string pipe_name() {
  std::optional<std::string> dir;
  // The folder joins the name only when TARNIX_DATA is in any state but Unset, even an empty
  // value.
  if (platform::env_get("TARNIX_DATA").state != platform::EnvState::Unset) dir = platform::path_to_utf8(data_dir());
  return pipe_name_for(user_sid(), session_id(), dir);
}

std::string pipe_sddl(std::string_view sid) {
  // SYSTEM and the owner get full access, app containers and S-1-15-2-2 read and write, and the S:
  // part sets a medium mandatory label; both {} take the user's sid, as owner and in the owner's
  // entry.
  std::string s = "O:{}D:P(A;;GA;;;SY)(A;;GA;;;{})(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)S:(ML;;;;;ME)";
  for (std::size_t at; (at = s.find("{}")) != std::string::npos;) s.replace(at, 2, sid);
  return s;
}

std::optional<Error> pipe_server_refusal(const PipeServerFacts& f, std::string_view own_sid,
                                         std::uint32_t own_session) {
  // Facts are checked in this order, so the message names the first failing one; an empty own_sid
  // refuses every server.
  auto refuse = [](std::string why) { return pipe_error(PipeErrorKind::Untrusted, "pipe server " + why); };
  if (f.owner_sid.empty() || !f.session) return refuse("unverifiable: its owner or session cannot be read");
  if (*f.session != own_session) return refuse("in another session (" + std::to_string(*f.session) + ")");
  if (own_sid.empty() || f.owner_sid != own_sid) return refuse("of another account (" + f.owner_sid + ")");
  // A server with no label passes; a label of 4096 would print as "label 0x1000".
  if (f.label_rid && *f.label_rid < kMediumIntegrityRid) {
    char rid[16];
    std::snprintf(rid, sizeof rid, "0x%X", static_cast<unsigned>(*f.label_rid));
    return refuse(std::string("below medium integrity (label ") + rid + ")");
  }
  return std::nullopt;
}

platform::Path data_dir() {
  platform::Path dir;
  auto env = platform::env_get("TARNIX_DATA");
  // Order of choice: TARNIX_DATA, then a folder under APPDATA, then one under the temporary
  // folder.
  if (env.state != platform::EnvState::Unset) {
    dir = env.raw;
  } else if (auto app = platform::env_get("APPDATA"); app.state != platform::EnvState::Unset) {
    dir = app.raw / "Tarnix";
  } else {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec) / "Tarnix";
  }
  (void)platform::create_directories(dir);
  return dir;
}

bool request_needs_trust(const Request& r) { return sender_of(r) == Sender::Trusted; }

}  // namespace kovra::ipc
