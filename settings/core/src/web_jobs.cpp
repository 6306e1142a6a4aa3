/*
 * Turns the update module's blocking jobs (update check, installer download, feedback post) into
 * starters that each run the job on a fresh thread and report through a Sender. Each result is
 * translated from update types to settings types before it is sent. The launcher hands each new
 * thread to `keep` when one is given; otherwise the thread is spawned detached. The two self-test
 * functions call the blocking update functions directly on the caller's thread and sum the outcome
 * up in one line that begins "ok" or "error".
 */
#include "settings/web_jobs.h"

#include <memory>

#include "kovra/base/threads.h"
#include "kovra/base/version.h"
#include "update/download.h"

namespace kovra::settings {
namespace {

// A thread body must be copyable to sit in a std::function; the sender it
// owns is not, so it travels in a shared pointer that the body alone holds.
template <typename T>
std::shared_ptr<Sender<T>> share(Sender<T> tx) {
  return std::make_shared<Sender<T>>(std::move(tx));
}

// Progress maps to done/total. Otherwise the event must hold DownloadFinished, or std::get throws.
// An error string becomes a failed result with no file; a file becomes a success carrying its
// UTF-8 path and shared ownership of the file.
DownloadEvent to_event(update::DownloadEvent e) {
  if (const auto* p = std::get_if<update::DownloadProgress>(&e)) return DownloadProgress{p->done, p->total};
  auto& result = std::get<update::DownloadFinished>(e).result;
  if (auto* error = std::get_if<std::string>(&result)) return DownloadFinished{false, std::move(*error), nullptr};
  std::shared_ptr<update::InstallerFile> file = std::get<std::shared_ptr<update::InstallerFile>>(result);
  std::string path = platform::path_to_utf8(file->path());
  return DownloadFinished{true, std::move(path), std::move(file)};
}

}  // namespace

JobStarters web_job_starters(update::WebContext context, std::function<void(std::thread)> keep) {
  // `keep` is moved into `launch` once; each starter below captures its own copy of `launch`.
  auto launch = [keep = std::move(keep)](std::function<void()> body) {
    if (keep)
      keep(std::thread(std::move(body)));
    else
      (void)kovra::spawn_detached(std::move(body));  // one that cannot start ends without a result
  };
  JobStarters j;
  j.update_check = [context, launch](Sender<UpdateCheckResult> tx) {
    launch([context, tx = share(std::move(tx))] {
      // The callback captures `tx` by reference. That is sound because `tx` lives in this body,
      // which outlives the blocking job call; the job's variant is handed to send unchanged.
      update::update_check_job([&](std::variant<desktop::Release, std::string> r) { tx->send(std::move(r)); }, context);
    });
  };
  j.download = [context, launch](desktop::Release release, platform::Path folder, Sender<DownloadEvent> tx) {
    launch([context, release = std::move(release), folder = std::move(folder), tx = share(std::move(tx))] {
      update::download_job([&](update::DownloadEvent e) { tx->send(to_event(std::move(e))); }, release, folder,
                           context);
    });
  };
  j.feedback = [context, launch](FeedbackPayload p, Sender<FeedbackResult> tx) {
    // The payload is converted before launch, so the thread owns its own copy, and the moved-from
    // fields of `p` are not read again.
    update::FeedbackPayload payload{std::move(p.app), std::move(p.contact), std::move(p.diagnostics),
                                    std::move(p.message), std::move(p.version)};
    launch([context, payload = std::move(payload), tx = share(std::move(tx))] {
      update::feedback_job(
          [&](std::variant<update::Success, std::string> r) {
            if (auto* error = std::get_if<std::string>(&r))
              tx->send(FeedbackResult{false, std::move(*error)});
            else
              tx->send(FeedbackResult{true, ""});
          },
          payload, context);
    });
  };
  return j;
}

std::string feedback_self_test(const update::WebContext& context, std::string diagnostics) {
  // The size is taken before `diagnostics` is moved into the payload, and integer division rounds
  // down: 2047 bytes reports 1 KB.
  const std::size_t kb = diagnostics.size() / 1024;
  update::FeedbackPayload p{"tarnix-settings --feedback-test", "", std::move(diagnostics), "[Windows 自测] 请忽略",
                            std::string(kVersion) + " · windows"};
  auto r = update::post_feedback(p, context);
  if (auto* error = std::get_if<std::string>(&r)) return "error " + *error;
  return "ok " + std::to_string(kb) + " KB attached";
}

std::string download_self_test(const update::WebContext& context, const platform::Path& temp_dir) {
  auto latest = update::fetch_latest_release(context);
  if (auto* error = std::get_if<std::string>(&latest)) return "error " + *error;
  const platform::Path folder = temp_dir / "tarnix-download-test";
  (void)platform::create_directories(folder);
  auto r = update::download_installer(std::get<desktop::Release>(latest), folder, context);
  if (auto* error = std::get_if<std::string>(&r)) return "error " + *error;
  const platform::Path& path = std::get<std::shared_ptr<update::InstallerFile>>(r)->path();
  const auto meta = platform::file_meta(path);
  // A file whose metadata cannot be read is reported as 0 bytes.
  return "ok " + platform::path_to_utf8(path) + " " + std::to_string(meta ? meta->length : 0) + " bytes";
}

}  // namespace kovra::settings
