// The library tools' way to the word library and their background jobs. A
// job runs on one short-lived thread that owns its input and the sending end
// of its channel; the job slot of the window holds the receiving end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/records/library.h"
#include "settings/imports.h"
#include "settings/jobs.h"
#include "settings/server.h"

namespace kovra::settings {

// Runs a job's body on a thread of its own. The program starts a detached
// thread through the core's spawn_detached; tests keep theirs to join.
using SpawnJob = std::function<void(std::function<void()>)>;

// Everything a library tool needs to reach the word library. Copies share
// the server link, so a job thread may outlive the window that started it.
struct LibraryAccess {
  std::shared_ptr<ServerLink> server;
  platform::Path data_dir;
  std::optional<platform::Path> program_dir;
  std::function<double()> now;  // Unix seconds; unset: the system clock (always on job threads)
  SpawnJob spawn;               // unset: kovra::spawn_detached

  // send_library_op with these.
  Outcome send(Op op) const;
  // The text of a Text answer (server_request_text); none without one.
  std::optional<std::string> request_text(const ipc::Request& request) const;
};

// The jobs. Each returns at once with the job in the state its slot keeps.
LibraryJob start_word_import(std::vector<std::string> words, bool keep_unique, const LibraryAccess& access);
LibraryJob start_code_table_import(std::vector<CodeTablePair> rows, const LibraryAccess& access);
LibraryJob start_discovery(std::vector<platform::Path> paths, const LibraryAccess& access);

}  // namespace kovra::settings
