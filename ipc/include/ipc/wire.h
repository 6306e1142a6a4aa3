// The JSON text of the records on the pipe (ipc/records.h).
//
// A record is a JSON object holding every field in the listed order (absent
// optionals as null, except Output's `typed`, which is left out). An
// enumeration is its variant's name as a string when it carries nothing,
// {"Name":value} when it carries one value, and {"Name":{fields}} when it
// carries named fields. Writers are compact (no white space at all) and
// escape only the quotation mark, the backslash and bytes below 32. Readers
// accept standard JSON with keys in any order, skip unknown keys, refuse a
// field given twice, and give missing fields their defaults where a record
// has them (Ui, Panel, PanelItem, Output's `typed`); their failures read
// like "missing field `font_px` at line 1 column 42".
//
// Frames: see ipc/formats/frames.md; the Output record: ipc/formats/output.md.
#pragma once

#include <string>
#include <string_view>

#include "ipc/records.h"
#include "kovra/base/result.h"

namespace kovra::ipc {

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
