// The installer download: the release's installer is fetched into a folder
// (the user's temporary folder), hashed while it is written to
// "<name>.part", and kept only when its SHA-256 equals the release's. The
// verified installer is handed over open, with writing by others denied, so
// that what is started is what was checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kovra/base/platform.h"
#include "update/web.h"

namespace kovra::update {

inline constexpr std::string_view kFallbackInstallerName = "Kovra-Windows-Setup.exe";
inline constexpr std::size_t kDownloadChunk = 65536;
// A body read that brings nothing for this long ends the download.
inline constexpr double kDownloadIdleSeconds = 30;

// The installer's file name: the last "/" segment of the URL when it is a
// plain name ([A-Za-z0-9._-]+ ending in ".exe", no "..", not a device name),
// otherwise kFallbackInstallerName.
std::string installer_name(std::string_view url);
// "<name>" with its extension replaced by "part".
std::string partial_name(std::string_view installer);
// The expected size: Content-Length when it is an unsigned decimal (an
// optional "+") that fits 64 bits, else the release's size.
std::uint64_t download_total(const std::optional<std::string>& content_length, std::uint64_t release_size);

// A verified installer, open for reading with writing and deleting by others
// denied until this object goes (elsewhere than on Windows only the path).
class InstallerFile {
 public:
  InstallerFile() = default;
  InstallerFile(platform::Path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  InstallerFile(InstallerFile&& o) noexcept : path_(std::move(o.path_)), handle_(o.handle_) { o.handle_ = -1; }
  InstallerFile& operator=(InstallerFile&& o) noexcept;
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;
  ~InstallerFile() { close(); }

  const platform::Path& path() const { return path_; }
  bool held() const { return handle_ != -1; }
  // Lets go of the file (after the installer has started).
  void close();

 private:
  platform::Path path_;
  std::intptr_t handle_ = -1;
};

struct DownloadProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};
using DownloadResult = std::variant<std::shared_ptr<InstallerFile>, std::string>;
struct DownloadFinished {
  DownloadResult result;
};
using DownloadEvent = std::variant<DownloadProgress, DownloadFinished>;

// Downloads and verifies the release's installer into `folder`; calls
// `progress` after every chunk. The installer, or the text for the user.
DownloadResult download_installer_with_progress(const Release& release, const platform::Path& folder,
                                                const std::function<void(const DownloadProgress&)>& progress,
                                                const WebContext& context = WebContext::system());
DownloadResult download_installer(const Release& release, const platform::Path& folder,
                                  const WebContext& context = WebContext::system());
// Thread body of the settings window's download job: progress, then one
// Finished.
void download_job(const std::function<void(DownloadEvent)>& send, Release release, platform::Path folder,
                  const WebContext& context = WebContext::system());

}  // namespace kovra::update
