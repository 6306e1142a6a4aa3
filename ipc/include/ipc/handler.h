// Answers one request from an input processor: typing requests, library
// operations and the user-word listing. Keeps no state; never logs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/switch_home.h"
#include "ipc/wire.h"
#include "kovra/input/processor.h"
#include "kovra/records/library.h"

namespace kovra::ipc {

// `wall_now` is the time of ClearLearned and Library. The typing requests
// carry the client's own time, which is taken between 1970 and the end of
// 9999 (NaN as 1970). A save that fails after ClearLearned or ResetStats is
// answered as Text with the failure in place of Ok.
Response handle_request(Processor& p, const Request& request, double wall_now);
Response handle_request(Processor& p, const Request& request);

// A typing request answered in the user's switches (`home`, none when this
// process has no home): the processor follows them before `answer` runs,
// and hands them the switches it flipped after, the answer showing a later
// choice made meanwhile. The one step of the server and of an in-process
// processor.
Response answer_in_switches(Processor& p, SwitchHome* home, double wall_now, const std::function<Response()>& answer);

// The display state of an Output answer, read after the event.
Ui ui_of(const Processor& p);

// Changes the processor's stores; does not save.
Outcome library_apply_op(Processor& p, const Op& op, double now);
// library_apply_op, then a save; a failed save makes the Outcome a failure.
Outcome library_apply_and_save(Processor& p, const Op& op, double now);

}  // namespace kovra::ipc
