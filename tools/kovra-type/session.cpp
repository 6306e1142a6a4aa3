#include "session.h"

#include <istream>
#include <ostream>
#include <string>

#include "ipc/handler.h"

namespace kovra::type_tool {

ipc::Response answer(Processor& p, const ipc::Request& request, bool& quit) {
  // Quit is the server's to act on: it saves and ends the session, as the
  // server does; everything else is the shared request handler's answer.
  if (std::holds_alternative<ipc::ReqQuit>(request)) quit = true;
  return ipc::handle_request(p, request);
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
    out << ipc::to_json(answer(p, request.value(), quit)) << '\n';
    out.flush();
  }
  if (auto saved = p.save(platform::now_unix()); !saved) {
    err << "save failed: " << saved.error().message << '\n';
    status = 1;
  }
  return status;
}

}  // namespace kovra::type_tool
