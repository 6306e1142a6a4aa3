#include "kovra/lexicon/packed.h"

#include <algorithm>
#include <cstring>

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
  Path dir = written.parent_path();
  auto entries = platform::list_dir(dir);
  if (!entries) return;
  for (const Path& e : *entries) {
    std::string n = platform::path_to_utf8(e.filename());
    if (n == name || !n.starts_with(prefix)) continue;
    if (n.ends_with(".bin")) {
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

std::optional<PackedImage> packed_load_cached(std::string_view kind, std::span<const Path> sources,
                                              const PackedValidator& validator) {
  if (sources.empty()) return std::nullopt;
  // The validators read a whole image; what typing reads comes back from
  // the file when it is read.
  if (std::optional<Path> prebuilt = packed_prebuilt_path(sources[0])) {
    std::optional<PackedImage> img = PackedImage::map_file(*prebuilt);
    if (img && validator(img->bytes())) {
      img->drop_resident();
      return img;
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
