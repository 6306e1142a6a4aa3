/*
 * Produces what leaves the tool: a 24-bit bottom-up DIB and a UTF-16LE text block for the
 * clipboard, PNG files encoded in memory by stb_image_write and then put in place by
 * replace_file_with, the stroke-width file, and the start-up log line. Pixels are read with blue
 * in the low byte, then green, then red. The width file and the log sit under APPDATA and
 * LOCALAPPDATA and are touched only when their Tarnix folder already exists.
 */
#include "shot/outputs.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <system_error>

#include "shot/files.h"
#include "shot/options.h"
#include "shot/text.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace shot {

namespace {

// Stores four bytes little-endian at offset at, as the DIB header fields need.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rounded to a whole number, exact halves to even.
long long round_even(double v) {
  if (!(v > 0.0)) return 0;
  // nearbyint follows the current rounding mode, so the mode is set to nearest and then restored:
  // 2.5 gives 2 and 3.5 gives 4.
  const int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  std::fesetround(old);
  return static_cast<long long>(r);
}

}  // namespace

std::vector<std::uint8_t> dib_block(std::int32_t width, std::int32_t height, const std::uint32_t* pixels,
                                    std::size_t len) {
  if (width < 0 || height < 0) return {};
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // A width or height of zero is allowed and gives a header with no rows; a null pixel pointer is
  // refused only when there are pixels to read.
  if (len < w * h || (w * h > 0 && !pixels)) return {};
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, rounded up to 16.
  const std::size_t stride = (3 * w + 3) / 4 * 4;
  // The pixel data plus the 40-byte header must fit the 32-bit size field.
  if (stride * h > 0xFFFFFFFFu - 40) return {};
  std::vector<std::uint8_t> out(40 + stride * h, 0);
  put32(out, 0, 40);
  put32(out, 4, static_cast<std::uint32_t>(width));
  put32(out, 8, static_cast<std::uint32_t>(height));
  out[12] = 1;   // planes
  out[14] = 24;  // bits per pixel
  put32(out, 20, static_cast<std::uint32_t>(stride * h));
  for (std::size_t y = 0; y < h; ++y) {
    // Row y of the block comes from source row h-1-y, which makes the DIB bottom-up.
    const std::uint32_t* src = pixels + (h - 1 - y) * w;
    std::uint8_t* dst = out.data() + 40 + y * stride;
    for (std::size_t x = 0; x < w; ++x) {
      dst[3 * x] = static_cast<std::uint8_t>(src[x]);
      dst[3 * x + 1] = static_cast<std::uint8_t>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<std::uint8_t>(src[x] >> 16);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s, i);
    i += step.length;
    if (!step.cp) {
      out.push_back(u'\uFFFD');
      continue;
    }
    char32_t cp = *step.cp;
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate followed by a low one joins into one code point; any lone surrogate becomes
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::vector<std::uint8_t> unicode_text_block(std::string_view utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  std::vector<std::uint8_t> out;
  // Two bytes per unit, low byte first, plus the two-byte terminator.
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::string default_file_name(int year, int month, int day, int hour, int minute, int second) {
  char buf[64];
  // Each field is zero-padded, so hour 9, minute 5, second 7 gives "090507".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d%02d.png", year, month, day, hour, minute, second);
  return std::string("Tarnix输入法截图 ") + buf;
}

std::optional<std::string> save_png(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                                    const std::uint32_t* pixels, std::size_t len) {
  if (width <= 0 || height <= 0) return std::string("图片是空的");
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (len < w * h || !pixels) return std::string("图片数据不完整");
  // The width is limited so the row stride w * 3 fits in the int the encoder takes.
  if (w > 0x7FFFFFFF / 3) return std::string("图片太宽");
  // Encoded whole before the file is touched: an encoder failure writes
  // nothing, and the file seam replaces the chosen file in one step.
  std::vector<std::uint8_t> png;
  try {
    // Each pixel is reordered into red, green and blue bytes for the encoder.
    std::vector<unsigned char> rgb(w * h * 3);
    for (std::size_t i = 0; i < w * h; ++i) {
      rgb[3 * i] = static_cast<unsigned char>(pixels[i] >> 16);
      rgb[3 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
      rgb[3 * i + 2] = static_cast<unsigned char>(pixels[i]);
    }
    struct Sink {
      std::vector<std::uint8_t>* out;
      bool ok = true;
    } sink{&png};
    // A failed allocation marks the sink instead of throwing through the encoder, and every later
    // call is ignored.
    auto write = [](void* ctx, void* data, int size) {
      auto* s = static_cast<Sink*>(ctx);
      if (size <= 0 || !s->ok) return;
      try {
        const auto* p = static_cast<const std::uint8_t*>(data);
        s->out->insert(s->out->end(), p, p + size);
      } catch (const std::bad_alloc&) {
        s->ok = false;
      }
    };
    const int stride = static_cast<int>(w * 3);
    if (!stbi_write_png_to_func(write, &sink, width, height, 3, rgb.data(), stride) || !sink.ok)
      return std::string("PNG 编码失败（内存不足）");
  } catch (const std::bad_alloc&) {
    return std::string("PNG 编码失败（内存不足）");
  }
  // The file is touched only after the whole PNG is in memory.
  if (auto e = replace_file_with(path, png)) return file_error_text(*e);
  return std::nullopt;
}

void save_test_frame(const std::filesystem::path& folder, std::string_view name, const std::uint32_t* pixels,
                     std::size_t len, std::int32_t width, std::int32_t height) {
  // The pixels are copied so the caller's buffer keeps its top byte; the name's bytes are taken as
  // UTF-8.
  std::vector<std::uint32_t> px(pixels, pixels + len);
  for (auto& p : px) p &= 0xFFFFFF;
  save_png(folder / std::filesystem::path(std::u8string(name.begin(), name.end())), width, height, px.data(),
           px.size());
}

std::optional<std::filesystem::path> width_file_path() {
  auto base = env_path("APPDATA");
  if (!base) return std::nullopt;
  return *base / "Tarnix" / "shot-width.txt";
}

std::size_t parse_width_index(std::string_view text) {
  // Surrounding ASCII white space is trimmed first, so "2\n" reads as 2.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  auto v = parse_unsigned(text, ~std::uint64_t{0});
  // Text that does not parse, or any value of 3 or more, gives 1.
  if (!v || *v >= 3) return 1;
  return static_cast<std::size_t>(*v);
}

std::size_t read_width_index() {
  auto path = width_file_path();
  if (!path) return 1;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return 1;
  // The file holds one digit: a large file is not ours and is not read whole.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // eof is set only if the read reached the end, so a file of 4096 bytes or more gives 1.
  if (!in.eof()) return 1;
  return parse_width_index(text);
}

void write_width_index(std::size_t index) {
  auto path = width_file_path();
  // Only 0 to 2 are written, as one digit, and never into a missing folder.
  if (!path || index > 2) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(path->parent_path(), ec)) return;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out << index;
}

std::optional<std::filesystem::path> log_file_path() {
  auto base = env_path("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return *base / "Tarnix" / "shot.log";
}

std::string startup_line(std::int32_t width, std::int32_t height, double window_ms, double frame_ms, double capture_ms,
                         bool resident, bool not_foreground) {
  std::ostringstream os;
  // Each time rounds halves to even: 12.5 ms prints as 12, and negative times print as 0.
  os << width << "×" << height << ": window in " << round_even(window_ms) << " ms, frame in " << round_even(frame_ms)
     << " ms (capture " << round_even(capture_ms) << ")";
  if (resident) os << " · resident";
  if (not_foreground) os << " · not foreground";
  return os.str();
}

std::string log_line(double unix_seconds, std::uint32_t pid, std::string_view line) {
  // Negative and NaN times are logged as 0.000.
  if (!(unix_seconds > 0.0)) unix_seconds = 0.0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", unix_seconds);
  std::string out = buf;
  out += " [" + std::to_string(pid) + "] ";
  out.append(line);
  out += '\n';
  return out;
}

void append_log(std::string_view text) {
  auto path = log_file_path();
  if (!path) return;
  std::error_code ec;
  // As with the width file, the folder is never created; a missing folder means nothing is logged.
  if (!std::filesystem::is_directory(path->parent_path(), ec)) return;
  std::ofstream out(*path, std::ios::binary | std::ios::app);
  if (!out) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace shot
