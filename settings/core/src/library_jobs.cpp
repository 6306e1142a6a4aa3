#include "settings/library_jobs.h"

#include "kovra/base/threads.h"
#include "settings/discovery_job.h"
#include "settings/library_client.h"

namespace kovra::settings {
namespace {

// What a job thread keeps of the access: the shared link and the folders,
// never the window's clock, which may be gone before the thread ends.
LibraryAccess for_job(const LibraryAccess& access) {
  LibraryAccess a = access;
  a.now = nullptr;
  a.spawn = nullptr;
  return a;
}

template <typename T, typename Body>
Receiver<T> run_job(const LibraryAccess& access, Body body) {
  auto [tx, rx] = make_channel<T>();
  auto task = [tx = std::make_shared<Sender<T>>(std::move(tx)), body = std::move(body)]() mutable {
    // A receiver dropped meanwhile only makes the send go nowhere.
    tx->send(body());
    tx.reset();
  };
  // A job whose thread cannot start is dropped with its sender: its window
  // sees a job that ended without a result.
  if (access.spawn)
    access.spawn(std::move(task));
  else
    (void)kovra::spawn_detached(std::move(task));
  return std::move(rx);
}

}  // namespace

Outcome LibraryAccess::send(Op op) const {
  return send_library_op(*server, data_dir, program_dir, std::move(op), now ? now() : platform::now_unix());
}

std::optional<std::string> LibraryAccess::request_text(const ipc::Request& request) const {
  return server_request_text(*server, request);
}

LibraryJob start_word_import(std::vector<std::string> words, bool keep_unique, const LibraryAccess& access) {
  return ImportJob{
      run_job<ImportResult>(access, [access = for_job(access), words = std::move(words), keep_unique]() mutable {
        return import_word_lists(std::move(words), keep_unique, [&](Op op) { return access.send(std::move(op)); });
      })};
}

LibraryJob start_code_table_import(std::vector<CodeTablePair> rows, const LibraryAccess& access) {
  return ImportJob{run_job<ImportResult>(access, [access = for_job(access), rows = std::move(rows)]() mutable {
    return import_code_tables(std::move(rows), [&](Op op) { return access.send(std::move(op)); });
  })};
}

LibraryJob start_discovery(std::vector<platform::Path> paths, const LibraryAccess& access) {
  return DiscoverJob{run_job<DiscoveryResult>(access, [access = for_job(access), paths = std::move(paths)] {
    return discovery_job(paths, access.data_dir, access.program_dir);
  })};
}

}  // namespace kovra::settings
