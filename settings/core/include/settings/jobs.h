// The background jobs of the settings window: at most one library job and
// one network job, each holding the receiving end of its channel. Starting a
// job while its slot is taken drops the held one with its channel; its
// thread runs on and its result is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "desktop/update_state.h"
#include "kovra/base/platform.h"
#include "settings/channel.h"
#include "settings/discovery_job.h"

namespace kovra::settings {

// ---- library jobs ----
// A word-list or code-table import ends with a title and a text to show.
struct ImportResult {
  std::string title, text;
};
struct ImportJob {
  Receiver<ImportResult> rx;
};
// A document discovery ends with its candidates (possibly none).
struct DiscoverJob {
  Receiver<DiscoveryResult> rx;
};
using LibraryJob = std::variant<std::monostate, ImportJob, DiscoverJob>;

// ---- network jobs ----
// The release the service named, or an error text.
using UpdateCheckResult = std::variant<desktop::Release, std::string>;
struct UpdateCheckJob {
  Receiver<UpdateCheckResult> rx;
};

struct DownloadProgress {
  std::uint64_t done = 0, total = 0;
};
// The installer's full path, or an error text.
struct DownloadFinished {
  bool ok = false;
  std::string path_or_error;
};
using DownloadEvent = std::variant<DownloadProgress, DownloadFinished>;
struct DownloadJob {
  Receiver<DownloadEvent> rx;
};

// The feedback upload's body: all strings, sent with keys in byte order.
struct FeedbackPayload {
  std::string message, app, contact, version, diagnostics;
};
// Empty on success, else the error text.
struct FeedbackResult {
  bool ok = false;
  std::string error;
};
struct FeedbackJob {
  Receiver<FeedbackResult> rx;
};
using NetJob = std::variant<std::monostate, UpdateCheckJob, DownloadJob, FeedbackJob>;

// Thread bodies of the network jobs; each starts its own thread and sends
// its result on the sender. Unset: the job reports that it is not available.
struct JobStarters {
  std::function<void(Sender<UpdateCheckResult>)> update_check;
  std::function<void(desktop::Release, platform::Path folder, Sender<DownloadEvent>)> download;
  std::function<void(FeedbackPayload, Sender<FeedbackResult>)> feedback;
};

}  // namespace kovra::settings
