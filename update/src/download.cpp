#include "update/download.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "installer_io.h"
#include "update/sha256.h"

namespace kovra::update {

namespace {
std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names Windows keeps for devices, whatever their extension.
bool device_name(std::string_view name) {
  std::string stem = lower_ascii(std::string(name.substr(0, name.find('.'))));
  static constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices)) return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}
}  // namespace

std::string installer_name(std::string_view url) {
  const std::string_view last = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  const bool plain = std::all_of(last.begin(), last.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
  if (plain && last.size() > 4 && last.ends_with(".exe") && last.find("..") == std::string_view::npos &&
      !device_name(last))
    return std::string(last);
  return std::string(kFallbackInstallerName);
}

std::string partial_name(std::string_view installer) {
  const std::size_t dot = installer.rfind('.');
  return std::string(installer.substr(0, dot)) + ".part";
}

std::uint64_t download_total(const std::optional<std::string>& content_length, std::uint64_t release_size) {
  if (!content_length) return release_size;
  std::string_view s = *content_length;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return release_size;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return release_size;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return release_size;
    v = v * 10 + d;
  }
  return v;
}

InstallerFile& InstallerFile::operator=(InstallerFile&& o) noexcept {
  if (this != &o) {
    close();
    path_ = std::move(o.path_);
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

void InstallerFile::close() {
  io::close(handle_);
  handle_ = -1;
}

namespace {
constexpr std::string_view kMismatch = "安装包校验没有通过，已删除";

std::string hex_digest_of(io::Handle h, std::vector<char>& buf, std::error_code& ec) {
  Sha256 digest;
  for (;;) {
    const std::size_t n = io::read_some(h, buf.data(), buf.size(), ec);
    if (ec) return {};
    if (n == 0) break;
    digest.update(buf.data(), n);
  }
  return digest.finish_hex();
}
}  // namespace

DownloadResult download_installer_with_progress(const Release& release, const platform::Path& folder,
                                                const std::function<void(const DownloadProgress&)>& progress,
                                                const WebContext& context) {
  // update.json can be edited by anyone who can write the user's folder:
  // only the service's own addresses are fetched, whatever the file says.
  if (!release_url_allowed(release.url, context.base)) return std::string("服务器的回答不完整");
  WebAgent agent = web_agent(context);
  agent.limits.total_seconds = kNoLimit;
  agent.limits.idle_read_seconds = kDownloadIdleSeconds;
  auto sent = agent.send(HttpRequest{"GET", release.url, {}, {}, {}});
  if (auto* f = std::get_if<HttpFailure>(&sent)) return web_error_text(*f);
  HttpAnswer& answer = *std::get<std::unique_ptr<HttpAnswer>>(sent);
  if (answer.status() >= 400) return web_error_text(HttpFailure{FailureKind::Status, answer.status(), {}});
  const std::uint64_t total = download_total(answer.content_length(), release.size);

  const std::string name = installer_name(release.url);
  const platform::Path target = folder / platform::path_from_utf8(name);
  const platform::Path part = folder / platform::path_from_utf8(partial_name(name));
  std::error_code ec;
  io::Handle out = io::create_exclusive(part, ec);
  if (out == io::kNoHandle) return ec.message();
  // A download that breaks off is never resumed: whatever ends it before the
  // rename takes its partial file along, so that no failure leaves megabytes
  // in the user's temporary folder.
  struct PartialFile {
    const platform::Path& path;
    bool renamed = false;
    ~PartialFile() {
      if (!renamed) (void)platform::remove_file(path);
    }
  } partial{part};

  std::vector<char> buf(kDownloadChunk, 0);
  Sha256 digest;
  std::uint64_t done = 0;
  for (;;) {
    auto got = answer.read(buf.data(), buf.size());
    if (auto* f = std::get_if<HttpFailure>(&got)) {
      io::close(out);
      return "下载中断（" + f->description + "）";
    }
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) break;
    if (auto werr = io::write_all(out, buf.data(), n)) {
      io::close(out);
      return werr.message();
    }
    digest.update(buf.data(), n);
    done += n;
    if (progress) progress(DownloadProgress{done, total});
  }
  io::close(out);
  // A body cut short fails here rather than as a digest mismatch, so the
  // user is told that the download broke off.
  if (auto length = answer.content_length(); length && download_total(length, done) > done)
    return "下载中断（the answer ended after " + std::to_string(done) + " of " +
           std::to_string(download_total(length, done)) + " bytes）";

  const std::string expected = lower_ascii(release.sha256);
  if (digest.finish_hex() != expected) return std::string(kMismatch);
  (void)platform::remove_file(target);
  if (auto rerr = platform::replace_file(part, target)) return rerr.message();
  partial.renamed = true;

  // The part file was closed for the rename: the installer is opened again
  // with writers shut out and read once more, so that the bytes that will be
  // started are the bytes that were checked.
  io::Handle held = io::open_held(target, ec);
  if (held == io::kNoHandle) return ec.message();
  const std::string again = hex_digest_of(held, buf, ec);
  if (ec) {
    io::close(held);
    return ec.message();
  }
  if (again != expected) {
    io::close(held);
    (void)platform::remove_file(target);
    return std::string(kMismatch);
  }
  return std::make_shared<InstallerFile>(target, held);
}

DownloadResult download_installer(const Release& release, const platform::Path& folder, const WebContext& context) {
  return download_installer_with_progress(release, folder, nullptr, context);
}

void download_job(const std::function<void(DownloadEvent)>& send, Release release, platform::Path folder,
                  const WebContext& context) {
  DownloadResult result = download_installer_with_progress(
      release, folder, [&](const DownloadProgress& p) { send(p); }, context);
  send(DownloadFinished{std::move(result)});
}

}  // namespace kovra::update
