#include "kovra/lexicon/packed.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "kovra/base/bytes.h"
#include "kovra/base/text.h"

namespace kovra {

namespace fs = std::filesystem;
using platform::Path;

// ---- PackedImage ----

std::optional<PackedImage> PackedImage::map_file(const Path& path) {
  std::shared_ptr<platform::MappedFile> m = platform::map_file(path);
  if (!m) return std::nullopt;
  PackedImage img;
  img.data_ = m->data();
  img.size_ = m->size();
  img.mapped_ = true;
  img.keep_ = std::move(m);
  return img;
}

void PackedImage::drop_resident() const {
  // keep_ of a mapped image holds the map it was made from.
  if (mapped_) static_cast<const platform::MappedFile*>(keep_.get())->drop_resident();
}

PackedImage PackedImage::head(std::size_t n) const {
  PackedImage img = *this;
  img.size_ = std::min(n, size_);
  return img;
}

std::optional<platform::FileIdentity> PackedImage::identity() const {
  if (!mapped_) return std::nullopt;
  return static_cast<const platform::MappedFile*>(keep_.get())->identity();
}

PackedImage PackedImage::from_owned(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  PackedImage img;
  img.data_ = reinterpret_cast<const std::uint8_t*>(owned->data());
  img.size_ = owned->size();
  img.keep_ = std::move(owned);
  return img;
}

// ---- cache folder, key and name ----

std::optional<Path> packed_cache_dir() {
  // An empty value counts as unset: taken as a folder it would name the
  // working folder, which inside the text service is the host application's,
  // and the cache files and their pruning would land there.
  platform::EnvValue v = platform::env_get("KOVRA_CACHE_DIR");
  if (v.state == platform::EnvState::Set && !v.utf8.empty()) {
    if (v.utf8 == "off") return std::nullopt;
    return platform::path_from_utf8(v.utf8);
  }
  platform::EnvValue local = platform::env_get("LOCALAPPDATA");
  if (local.state != platform::EnvState::Unset && !local.raw.empty()) return local.raw / "Tarnix" / "cache" / "tables";
  if (std::optional<Path> dir = platform::user_cache_dir()) return *dir / "tarnix" / "tables";
  return std::nullopt;
}

namespace {

// One file named two ways (relative, through a link, with "..") keys one
// cache file.
Path canonical_or_given(const Path& p) {
  std::error_code ec;
  Path c = fs::weakly_canonical(p, ec);
  if (!ec && !c.empty()) return c;
  c = fs::absolute(p, ec);
  return ec ? p : c.lexically_normal();
}

}  // namespace

std::string packed_cache_key(std::string_view kind, std::span<const Path> sources) {
  std::string key(kind);
  for (const Path& p : sources) {
    key += '|';
    key += platform::path_to_utf8(p);
    std::int64_t length = -1, mtime = 0;
    if (auto m = platform::file_meta(p)) {
      length = m->length;
      mtime = m->mtime_ms;
    }
    key += '|';
    key += std::to_string(length);
    key += '|';
    key += std::to_string(mtime);
  }
  return key;
}

std::string packed_cache_file_name(std::string_view key, std::span<const Path> sources) {
  std::string stem = sources.empty() ? std::string() : platform::path_to_utf8(sources[0].stem());
  std::string joined;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i) joined += '|';
    joined += platform::path_to_utf8(sources[i]);
  }
  return stem + "-" + hex_short(fnv1a64(joined)) + "-" + hex_short(fnv1a64(key)) + ".bin";
}

std::optional<Path> packed_cache_path(std::string_view kind, std::span<const Path> sources) {
  if (sources.empty()) return std::nullopt;
  std::optional<Path> dir = packed_cache_dir();
  if (!dir) return std::nullopt;
  if (!sources[0].has_filename()) return std::nullopt;
  std::vector<Path> named;
  named.reserve(sources.size());
  for (const Path& p : sources) named.push_back(canonical_or_given(p));
  if (!named[0].has_filename()) return std::nullopt;
  std::string key = packed_cache_key(kind, named);
  return *dir / platform::path_from_utf8(packed_cache_file_name(key, named));
}

void packed_cache_prune(const Path& written) {
  Path file_name = written.filename();
  if (file_name.empty()) return;
  std::string name = platform::path_to_utf8(file_name);
  // A name that does not survive the round trip was not valid Unicode.
  if (platform::path_from_utf8(name) != file_name) return;
  std::size_t dash = name.rfind('-');
  if (dash == std::string::npos) return;
  std::string_view prefix = std::string_view(name).substr(0, dash + 1);
  // Siblings of the same kind: images of images, verdicts of verdicts.
  const std::string extension = platform::path_to_utf8(file_name.extension());
  if (extension.empty()) return;
  Path dir = written.parent_path();
  auto entries = platform::list_dir(dir);
  if (!entries) return;
  for (const Path& e : *entries) {
    std::string n = platform::path_to_utf8(e.filename());
    if (n == name || !n.starts_with(prefix)) continue;
    if (n.ends_with(extension)) {
      (void)platform::remove_file(dir / e.filename());
    } else if (auto tmp = temporary_name(n); tmp && !platform::process_running(tmp->pid)) {
      // Left by a build that was killed while writing.
      if (auto meta = platform::file_meta(dir / e.filename()); meta && !meta->is_dir)
        (void)platform::remove_file(dir / e.filename());
    }
  }
}

// ---- load or build ----

std::optional<Path> packed_prebuilt_path(const Path& first_source) {
  if (!first_source.has_filename()) return std::nullopt;
  Path bin = first_source;
  bin.replace_extension("bin");
  if (bin == first_source) return std::nullopt;
  return bin;
}

// ---- shipped images ----

namespace {

constexpr std::string_view kStampMagic = "TXSH";
constexpr std::uint32_t kStampVersion = 1;
constexpr std::size_t kStampTail = 32;  // u64 image length, u32 count, u32 body, magic, u32 version, u64 hash

void write_u64(std::string& out, std::uint64_t v) {
  packed_write_u32(out, std::uint32_t(v));
  packed_write_u32(out, std::uint32_t(v >> 32));
}

// Notes for the program's log, each line once per process.
struct Notes {
  std::mutex mu;
  std::vector<std::string> waiting;
  std::set<std::string> said;
};
Notes& notes() {
  static Notes* n = new Notes;  // used from loader threads until the process ends
  return *n;
}
// `version` names what the line is about (an image and its sources, each
// in one version): said once.
void note(const std::string& version, std::string line) {
  Notes& n = notes();
  std::lock_guard lock(n.mu);
  // Bounded: a program that never takes its notes holds a few lines at most.
  constexpr std::size_t kMaxNotes = 64;
  if (n.said.size() >= kMaxNotes || !n.said.insert(version).second) return;
  n.waiting.push_back(std::move(line));
}

// Files are hashed through a buffer of this size: small enough to come from
// the heap already mapped and to stay in the processor's cache.
constexpr std::size_t kHashPiece = std::size_t{64} << 10;
// A file that changed while it was judged: neither taken nor refused now.
constexpr const char* kChangedMeanwhile = "changed while it was read";

void add_identity(std::string& key, const Path& path, const std::optional<platform::FileIdentity>& id) {
  key += '|';
  key += platform::path_to_utf8(path);
  key += '|';
  if (!id) {
    key += "-1|0|0|0";
    return;
  }
  key += std::to_string(id->length) + '|' + std::to_string(id->mtime_ms) + '|' + hex_short(id->volume) + '|' +
         hex_short(id->file);
}

// The content hash of one version of a source, computed once per process:
// two images may be built from one source (the Pinyin model).
std::optional<std::uint64_t> source_hash(const Path& path, const platform::FileIdentity& id) {
  static std::mutex* mu = new std::mutex;
  static auto* known = new std::map<std::string, std::uint64_t>;
  std::string key;
  add_identity(key, path, id);
  {
    std::lock_guard lock(*mu);
    if (auto it = known->find(key); it != known->end()) return it->second;
  }
  // Read through one small buffer, not mapped: a source is read once and
  // never kept, and pieces cost neither page faults nor resident memory.
  ContentHasher hasher;
  std::optional<platform::FileIdentity> read =
      platform::read_file_pieces(path, kHashPiece, [&](std::string_view piece) { hasher.update(piece); });
  if (!read || *read != id) return std::nullopt;  // changed meanwhile
  const std::uint64_t h = hasher.finish();
  std::lock_guard lock(*mu);
  if (known->size() < 64) known->emplace(std::move(key), h);
  return h;
}

// Why the first open of a shipped image refuses it; empty when it is taken.
// `image` becomes the image without its stamp.
std::string judge_shipped(const std::optional<PackedImage>& file, const std::optional<PackedStamp>& stamp,
                          const Path& image_path, std::span<const Path> sources, const std::vector<Path>& compared,
                          const std::vector<std::optional<platform::FileIdentity>>& ids,
                          std::vector<const PackedStamp::Source*> recorded, const PackedValidator& whole_check,
                          bool check_later, PackedImage& image) {
  if (!file) return "empty or unreadable";
  image = *file;
  if (stamp) {
    if (!sources.empty()) {
      // The loader's sources, in its order, beside the image.
      if (stamp->sources.size() != sources.size()) return "built from other sources";
      for (std::size_t i = 0; i < sources.size(); ++i) {
        if (stamp->sources[i].name != platform::path_to_utf8(sources[i].filename()) ||
            sources[i].parent_path() != image_path.parent_path())
          return "built from other sources";
        recorded.push_back(&stamp->sources[i]);
      }
    }
    // Lengths first: an edited source is most often found without reading.
    for (std::size_t i = 0; i < compared.size(); ++i) {
      if (recorded[i]->length != (ids[i] ? ids[i]->length : -1)) return recorded[i]->name + " changed";
    }
    image = file->head(std::size_t(stamp->image_length));
  } else if (!sources.empty()) {
    return "no record of its sources";
  }
  if (check_later) {
    // Hashed through one small buffer: mapped pages that the open does not
    // read are not brought in. Every byte but the hash's own.
    ContentHasher hasher;
    std::uint64_t left = file->size() - 8;
    std::optional<platform::FileIdentity> read =
        platform::read_file_pieces(image_path, kHashPiece, [&](std::string_view piece) {
          piece = piece.substr(0, std::size_t(std::min<std::uint64_t>(left, piece.size())));
          hasher.update(piece);
          left -= piece.size();
        });
    if (!read || read != file->identity()) return kChangedMeanwhile;
    if (hasher.finish() != stamp->hash) return "its bytes changed";
  } else {
    // The whole check first: the hash then reads pages it brought in.
    if (!whole_check(image.bytes())) return "damaged";
    if (stamp) {
      const std::string_view bytes = file->bytes();
      if (content_hash64(bytes.substr(0, bytes.size() - 8)) != stamp->hash) return "its bytes changed";
    }
  }
  for (std::size_t i = 0; i < compared.size(); ++i) {
    if (!ids[i]) continue;
    std::optional<std::uint64_t> h = source_hash(compared[i], *ids[i]);
    if (!h) return kChangedMeanwhile;
    if (*h != recorded[i]->hash) return recorded[i]->name + " changed";
  }
  return {};
}

// What a verdict says after its key: the image was checked whole and
// matched its stamp and sources; it matched them and its whole check has not
// ended yet; or "refused: " and why.
constexpr std::string_view kTaken = "taken\n";
constexpr std::string_view kVouched = "vouched\n";

// One verdict file per image and its sources replaces the verdict of the
// version before: no other file is looked for, so that a start never walks
// the cache folder, however many files it holds.
void write_verdict(const std::optional<Path>& verdict, const std::string& key, std::string_view said) {
  if (verdict) (void)write_file_atomically(*verdict, key + "\n" + std::string(said));
}

void refuse_shipped(const std::string& key, const Path& image_path, const std::optional<Path>& verdict,
                    const std::string& why, bool has_sources) {
  write_verdict(verdict, key, "refused: " + why + "\n");
  note(key, "shipped image " + platform::path_to_utf8(image_path) + " refused (" + why +
                "): " + (has_sources ? "its sources are used" : "it is not used"));
}

// The whole check of an image already taken on its stamp, for a worker: it
// owns copies of all it reads, and settles the verdict either way.
std::function<void()> whole_check_later(const PackedImage& image, const PackedValidator& whole_check,
                                        const std::string& key, const Path& image_path,
                                        const std::optional<Path>& verdict, bool has_sources) {
  return [image, whole_check, key, image_path, verdict, has_sources] {
    const bool whole = whole_check(image.bytes());
    image.drop_resident();
    if (whole) {
      write_verdict(verdict, key, kTaken);
    } else {
      refuse_shipped(key, image_path, verdict, "damaged", has_sources);
    }
  };
}

}  // namespace

std::string packed_stamp_image(std::string image, std::span<const StampSource> sources) {
  const std::uint64_t image_length = image.size();
  std::string body;
  for (const StampSource& s : sources) {
    packed_write_u32(body, std::uint32_t(s.name.size()));
    body += s.name;
    write_u64(body, s.bytes ? std::uint64_t(s.bytes->size()) : ~std::uint64_t{0});
    write_u64(body, s.bytes ? content_hash64(*s.bytes) : 0);
  }
  image += body;
  write_u64(image, image_length);
  packed_write_u32(image, std::uint32_t(sources.size()));
  packed_write_u32(image, std::uint32_t(body.size()));
  image += kStampMagic;
  packed_write_u32(image, kStampVersion);
  write_u64(image, content_hash64(image));
  return image;
}

std::optional<PackedStamp> packed_read_stamp(std::string_view file) {
  if (file.size() < kStampTail) return std::nullopt;
  const auto* tail = reinterpret_cast<const std::uint8_t*>(file.data()) + file.size() - kStampTail;
  if (std::string_view(reinterpret_cast<const char*>(tail) + 16, 4) != kStampMagic ||
      read_u32(tail + 20) != kStampVersion)
    return std::nullopt;
  PackedStamp stamp;
  stamp.image_length = read_u64(tail);
  stamp.hash = read_u64(tail + 24);
  const std::uint64_t count = read_u32(tail + 8), body = read_u32(tail + 12);
  if (stamp.image_length > file.size() - kStampTail || body != file.size() - kStampTail - stamp.image_length)
    return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + stamp.image_length;
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (body - at < 4) return std::nullopt;
    const std::uint64_t name = read_u32(p + at);
    if (body - at - 4 < name + 16) return std::nullopt;
    PackedStamp::Source s;
    s.name.assign(reinterpret_cast<const char*>(p + at + 4), std::size_t(name));
    s.length = static_cast<std::int64_t>(read_u64(p + at + 4 + name));
    s.hash = read_u64(p + at + 12 + name);
    if (s.length < -1) return std::nullopt;
    stamp.sources.push_back(std::move(s));
    at += 4 + name + 16;
  }
  if (at != body) return std::nullopt;
  return stamp;
}

std::vector<std::string> packed_take_notes() {
  Notes& n = notes();
  std::lock_guard lock(n.mu);
  return std::exchange(n.waiting, {});
}

std::optional<ShippedImage> packed_open_shipped(std::string_view kind, const Path& image_path,
                                                std::span<const Path> sources, const PackedValidator& whole_check,
                                                ShippedCheck when) {
  if (!image_path.has_filename()) return std::nullopt;
  std::optional<PackedImage> file = PackedImage::map_file(image_path);
  // The identity of exactly the bytes mapped; a file that cannot be mapped
  // (an empty one) is refused once too.
  std::optional<platform::FileIdentity> id = file ? file->identity() : platform::file_identity(image_path);
  if (!id) return std::nullopt;
  std::optional<PackedStamp> stamp = file ? packed_read_stamp(file->bytes()) : std::nullopt;
  // The sources compared: the loader's, or those of the stamp beside an
  // image that is itself the table file (with what the stamp says of each).
  std::vector<Path> compared(sources.begin(), sources.end());
  std::vector<const PackedStamp::Source*> recorded;
  if (sources.empty() && stamp) {
    for (const PackedStamp::Source& s : stamp->sources) {
      Path beside = image_path.parent_path() / platform::path_from_utf8(s.name);
      if (!platform::file_meta(beside)) continue;
      compared.push_back(std::move(beside));
      recorded.push_back(&s);
    }
  }
  std::vector<std::optional<platform::FileIdentity>> ids;
  std::string key = "shipped1|" + std::string(kind);
  std::string paths = platform::path_to_utf8(image_path);
  add_identity(key, image_path, id);
  for (const Path& src : compared) {
    ids.push_back(platform::file_identity(src));
    add_identity(key, src, ids.back());
    paths += '|';
    paths += platform::path_to_utf8(src);
  }
  std::optional<Path> verdict;
  if (std::optional<Path> dir = packed_cache_dir()) {
    verdict = *dir / platform::path_from_utf8("shipped-" + platform::path_to_utf8(image_path.stem()) + "-" +
                                              hex_short(fnv1a64(paths)) + ".verdict");
    if (std::optional<std::string> seen = platform::read_file(*verdict); seen && seen->starts_with(key + "\n")) {
      const std::string_view said = std::string_view(*seen).substr(key.size() + 1);
      const std::uint64_t length = !file ? 0 : stamp ? stamp->image_length : file->size();
      if (said == kTaken && file) return ShippedImage{file->head(std::size_t(length)), false, verdict, {}};
      if (said.starts_with("refused")) return std::nullopt;
      if (said == kVouched && file && stamp && when == ShippedCheck::Later) {
        // Its whole check has not ended yet in any process: it runs again.
        ShippedImage out{file->head(std::size_t(length)), false, verdict, {}};
        out.check_whole = whole_check_later(out.image, whole_check, key, image_path, verdict, !compared.empty());
        return out;
      }
    }
  }
  // Only an image whose stamp vouches for its bytes may wait for its whole
  // check: it is read as a cache image is meanwhile.
  const bool later = when == ShippedCheck::Later && stamp;
  PackedImage image;
  const std::string why =
      judge_shipped(file, stamp, image_path, sources, compared, ids, recorded, whole_check, later, image);
  if (why == kChangedMeanwhile) return std::nullopt;
  if (!why.empty()) {
    refuse_shipped(key, image_path, verdict, why, !compared.empty());
    return std::nullopt;
  }
  write_verdict(verdict, key, later ? kVouched : kTaken);
  ShippedImage out{image, !later, verdict, {}};
  if (later) out.check_whole = whole_check_later(image, whole_check, key, image_path, verdict, !compared.empty());
  return out;
}

std::optional<PackedImage> packed_load_cached(std::string_view kind, std::span<const Path> sources,
                                              const PackedValidator& validator) {
  if (sources.empty()) return std::nullopt;
  // The validators read a whole image; what typing reads comes back from
  // the file when it is read.
  if (std::optional<Path> prebuilt = packed_prebuilt_path(sources[0])) {
    if (std::optional<ShippedImage> shipped = packed_open_shipped(kind, *prebuilt, sources, validator)) {
      // Taken on its verdict, it gets the check a cache image gets; failing
      // it, the verdict goes, so that the next open checks it whole.
      if (shipped->checked_whole || validator(shipped->image.bytes())) {
        shipped->image.drop_resident();
        return std::move(shipped->image);
      }
      if (shipped->verdict) (void)platform::remove_file(*shipped->verdict);
    }
  }
  std::optional<Path> path = packed_cache_path(kind, sources);
  if (!path) return std::nullopt;
  std::optional<PackedImage> img = PackedImage::map_file(*path);
  if (img && validator(img->bytes())) {
    img->drop_resident();
    return img;
  }
  return std::nullopt;
}

PackedImage packed_store_built(const std::optional<Path>& cache_path, std::string built,
                               const PackedValidator& validator) {
  if (!cache_path) return PackedImage::from_owned(std::move(built));
  bool written = write_file_atomically(*cache_path, built).ok();
  std::optional<PackedImage> back = PackedImage::map_file(*cache_path);
  if (back && validator(back->bytes())) {
    back->drop_resident();
    if (written) packed_cache_prune(*cache_path);
    return std::move(*back);
  }
  return PackedImage::from_owned(std::move(built));
}

std::optional<PackedImage> packed_load_or_build_bytes(std::string_view kind, std::span<const Path> sources,
                                                      const PackedValidator& validator, const PackedBuilder& builder,
                                                      std::string_view source_bytes) {
  std::optional<Path> path = packed_cache_path(kind, sources);
  if (path) {
    // A mapped file that fails the validator is released here, before the
    // rewrite: some platforms refuse to replace a file that is still mapped.
    std::optional<PackedImage> img = PackedImage::map_file(*path);
    if (img && validator(img->bytes())) return img;
  }
  std::optional<std::string> built = builder(source_bytes);
  if (!built) return std::nullopt;
  return packed_store_built(path, std::move(*built), validator);
}

std::optional<PackedImage> packed_load_or_build(std::string_view kind, std::span<const Path> sources,
                                                const PackedValidator& validator, const PackedBuilder& builder) {
  if (sources.empty()) return std::nullopt;
  if (auto img = packed_load_cached(kind, sources, validator)) return img;
  std::optional<std::string> content = platform::read_file(sources[0]);
  if (!content) return std::nullopt;
  std::optional<std::string> built = builder(*content);
  if (!built) return std::nullopt;
  return packed_store_built(packed_cache_path(kind, sources), std::move(*built), validator);
}

// ---- string map ----

std::string_view PackedMap::key(std::uint32_t i) const {
  std::uint32_t a = read_u32(base + 4 + 4 * std::size_t(i));
  std::uint32_t b = read_u32(base + 8 + 4 * std::size_t(i));
  return {reinterpret_cast<const char*>(base + keys_at + a), std::size_t(b - a)};
}

std::string_view PackedMap::value(std::uint32_t i) const {
  std::size_t offs = 8 + 4 * std::size_t(count);
  std::uint32_t a = read_u32(base + offs + 4 * std::size_t(i));
  std::uint32_t b = read_u32(base + offs + 4 + 4 * std::size_t(i));
  return {reinterpret_cast<const char*>(base + values_at + a), std::size_t(b - a)};
}

std::string packed_map_write(std::span<const std::pair<std::string, std::string>> entries) {
  std::string out;
  std::size_t d = entries.size();
  std::size_t key_total = 0, value_total = 0;
  for (const auto& [k, v] : entries) {
    key_total += k.size();
    value_total += v.size();
  }
  out.reserve(12 + 8 * d + key_total + value_total);
  packed_write_u32(out, std::uint32_t(d));
  std::uint32_t run = 0;
  packed_write_u32(out, 0);
  for (const auto& e : entries) packed_write_u32(out, run += std::uint32_t(e.first.size()));
  run = 0;
  packed_write_u32(out, 0);
  for (const auto& e : entries) packed_write_u32(out, run += std::uint32_t(e.second.size()));
  for (const auto& e : entries) out += e.first;
  for (const auto& e : entries) out += e.second;
  return out;
}

std::optional<PackedMap> packed_map_check(std::string_view region) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(region.data());
  std::uint64_t size = region.size();
  if (size < 12) return std::nullopt;
  std::uint64_t d = read_u32(base);
  std::uint64_t head = 12 + 8 * d;
  if (size < head) return std::nullopt;
  // Both offset lists start at 0 and never decrease.
  auto ordered = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
    std::uint32_t prev = read_u32(base + at);
    if (prev != 0) return std::nullopt;
    for (std::uint64_t i = 1; i <= d; ++i) {
      std::uint32_t cur = read_u32(base + at + 4 * i);
      if (cur < prev) return std::nullopt;
      prev = cur;
    }
    return prev;
  };
  std::optional<std::uint64_t> key_total = ordered(4);
  if (!key_total) return std::nullopt;
  std::optional<std::uint64_t> value_total = ordered(8 + 4 * d);
  if (!value_total) return std::nullopt;
  if (size < head + *key_total + *value_total) return std::nullopt;
  PackedMap map;
  map.base = base;
  map.count = std::uint32_t(d);
  map.keys_at = std::size_t(head);
  map.values_at = std::size_t(head + *key_total);
  // Binary search needs strictly ascending keys.
  for (std::uint32_t i = 1; i < map.count; ++i) {
    if (!(map.key(i - 1) < map.key(i))) return std::nullopt;
  }
  return map;
}

std::optional<std::string_view> packed_map_get(const PackedMap& map, std::string_view key) {
  std::uint32_t lo = 0, hi = map.count;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    int c = map.key(mid).compare(key);
    if (c == 0) {
      std::string_view v = map.value(mid);
      if (!utf8_valid(v)) return std::nullopt;
      return v;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

}  // namespace kovra
