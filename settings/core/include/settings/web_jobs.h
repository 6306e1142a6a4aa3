// The settings window's network jobs over the web client: the release
// check, the installer download and the feedback upload, each on a thread
// of its own that owns its input and the sending end of its channel.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "settings/jobs.h"
#include "update/web.h"

namespace kovra::settings {

// Starters that run the web client's calls against `context`. Each start
// makes one thread and hands it to `keep` (tests join them); without `keep`
// the thread is detached and ends after its last send, whether or not the
// window still listens.
JobStarters web_job_starters(update::WebContext context, std::function<void(std::thread)> keep = {});

// The test modes of the web road, each answering its one result line.
// --feedback-test posts a marked test feedback carrying `diagnostics`:
// "ok N KB attached" or "error …".
std::string feedback_self_test(const update::WebContext& context, std::string diagnostics);
// --download-test checks for the latest release and downloads its installer
// into "tarnix-download-test" of `temp_dir`: "ok PATH N bytes" or "error …".
std::string download_self_test(const update::WebContext& context, const platform::Path& temp_dir);

}  // namespace kovra::settings
