/*
 * Converts between packed pixel words, RGBA byte buffers and PNG bytes. It uses a private static
 * build of stb_image and stb_image_write, compiled for PNG only and without stdio, so all input
 * and output pass through memory buffers and platform::write_file. Each function checks that the
 * buffer size matches width times height and returns an empty image, nullopt or an error
 * otherwise.
 */
#include "desktop/png.h"

#include <string_view>

// Private copies: the screenshot tool carries its own stb.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace kovra::desktop {

// Each 0x00RRGGBB word becomes R, G and B bytes with alpha forced to 255. For example, 0x123456
// becomes 12 34 56 FF. The word's top byte is ignored.
RgbaImage opaque_rgba(int width, int height, std::span<const std::uint32_t> xrgb) {
  if (width <= 0 || height <= 0 || xrgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return {};
  RgbaImage img{width, height, std::vector<std::uint8_t>(xrgb.size() * 4)};
  std::uint8_t* out = img.pixels.data();
  for (const std::uint32_t p : xrgb) {
    *out++ = static_cast<std::uint8_t>(p >> 16);
    *out++ = static_cast<std::uint8_t>(p >> 8);
    *out++ = static_cast<std::uint8_t>(p);
    *out++ = 255;
  }
  return img;
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  // Probing first refuses grey and grey-alpha PNGs before any decoding. The load then asks for
  // four channels, so the copied buffer is w*h*4 bytes.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) return std::nullopt;
  if (channels != 3 && channels != 4) return std::nullopt;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) return std::nullopt;
  RgbaImage img{w, h, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(data);
  return img;
}

Status save_png(const platform::Path& path, const RgbaImage& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return Error{"empty picture"};
  int length = 0;
  unsigned char* png =
      stbi_write_png_to_mem(picture.pixels.data(), picture.width * 4, picture.width, picture.height, 4, &length);
  if (!png) return Error{"cannot encode png"};
  std::error_code ec = platform::write_file(path, std::string_view(reinterpret_cast<const char*>(png), length));
  // The encoded buffer comes from stb's allocator, so it is freed with stb's macro whether or not
  // the file write succeeded.
  STBIW_FREE(png);
  if (ec) return Error{"cannot write " + platform::path_to_utf8(path), ec};
  return {};
}

}  // namespace kovra::desktop
