// The records on the pipe between the text service (and the settings program)
// and the server, and their JSON text.
//
// A record is a JSON object holding every field in the listed order (absent
// optionals as null). An enumeration is its variant's name as a string when it
// carries nothing, {"Name":value} when it carries one value, and
// {"Name":{fields}} when it carries named fields. Writers are compact (no white
// space at all) and escape only the quotation mark, the backslash and bytes
// below 32. Readers accept standard JSON with keys in any order, skip unknown
// keys, refuse a field given twice, and give missing fields their defaults
// where a record has them (Ui, Panel, PanelItem); their failures read like
// "missing field `font_px` at line 1 column 42".
//
// Frames: see ipc/formats/frames.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kovra/base/json.h"
#include "kovra/base/result.h"
#include "kovra/input/events.h"
#include "kovra/records/library.h"

namespace kovra::ipc {

// ---- requests ----
struct ReqWants {
  Event ev;
  double now = 0;
  friend bool operator==(const ReqWants&, const ReqWants&) = default;
};
struct ReqTestKey {
  Event ev;
  double now = 0;
  friend bool operator==(const ReqTestKey&, const ReqTestKey&) = default;
};
struct ReqProcess {
  Event ev;
  double now = 0;
  friend bool operator==(const ReqProcess&, const ReqProcess&) = default;
};
struct ReqToggleMode {
  double now = 0;
  friend bool operator==(const ReqToggleMode&, const ReqToggleMode&) = default;
};
struct ReqClearLearned {
  friend bool operator==(const ReqClearLearned&, const ReqClearLearned&) = default;
};
struct ReqResetStats {
  friend bool operator==(const ReqResetStats&, const ReqResetStats&) = default;
};
struct ReqQuit {
  friend bool operator==(const ReqQuit&, const ReqQuit&) = default;
};
struct ReqTelemetryPreview {
  friend bool operator==(const ReqTelemetryPreview&, const ReqTelemetryPreview&) = default;
};
struct ReqLibrary {
  Op op;
  friend bool operator==(const ReqLibrary&, const ReqLibrary&) = default;
};
struct ReqUserWords {
  std::string query;
  friend bool operator==(const ReqUserWords&, const ReqUserWords&) = default;
};
// Variant order is the wire order.
using Request = std::variant<ReqWants, ReqTestKey, ReqProcess, ReqToggleMode, ReqClearLearned, ReqResetStats, ReqQuit,
                             ReqTelemetryPreview, ReqLibrary, ReqUserWords>;

// The display state sent with every Output answer.
struct Ui {
  bool vertical = false;
  std::int32_t font_px = 16;
  bool chinese = true;
  bool gloss = false;
  bool punctuation = true;
  bool pinyin = false;
  bool verbose_perf = false;
  bool traditional = false;
  friend bool operator==(const Ui&, const Ui&) = default;
};

// ---- responses ----
struct RespWants {
  bool value = false;
  friend bool operator==(const RespWants&, const RespWants&) = default;
};
struct RespOutput {
  Output out;
  Ui ui;
  friend bool operator==(const RespOutput&, const RespOutput&) = default;
};
struct RespOk {
  friend bool operator==(const RespOk&, const RespOk&) = default;
};
struct RespText {
  std::string text;
  friend bool operator==(const RespText&, const RespText&) = default;
};
using Response = std::variant<RespWants, RespOutput, RespOk, RespText>;

// Compact JSON text.
std::string to_json(const Request& request);
std::string to_json(const Response& response);
std::string to_json(const Event& event);
std::string to_json(const Output& output);
// Appenders for callers that build larger texts.
void write_event(std::string& out, const Event& event);
void write_output(std::string& out, const Output& output);
void write_ui(std::string& out, const Ui& ui);

// Readers; the failure's message names the cause and the place.
Result<Request> request_from_json(std::string_view payload);
Result<Response> response_from_json(std::string_view payload);
Result<Event> event_from_json(std::string_view text);
Result<Output> output_from_json(std::string_view text);
Result<Ui> ui_from_json(std::string_view text);

// The whole frame of a request: length, then the JSON.
std::string request_encode(const Request& request);
// The Response of a frame's payload.
Result<Response> response_decode(std::string_view payload);
// The server side: the frame of a response; the Request of a payload.
std::string response_encode(const Response& response);
Result<Request> request_decode(std::string_view payload);

}  // namespace kovra::ipc
