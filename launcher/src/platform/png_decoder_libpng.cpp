// PNG decoding through libpng's simplified API, which expands every colour
// type and bit depth to 8-bit RGBA with straight (not premultiplied) alpha.
#include "platform/png_decoder.h"

#include <png.h>

#include <cstring>

namespace pelmor {

namespace {

// Larger images would only come from a damaged or hostile file: the launcher
// decodes 256 x 256 icons. The cap keeps such a header from asking for
// gigabytes before the data turns out to be short.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{1} << 26;  // 256 MiB of RGBA

}  // namespace

RgbaImage decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return {};

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    png_image_free(&image);
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  // 16-bit samples without gamma information are taken as they are (scaled
  // to 8 bits), like 8-bit ones, rather than as linear light.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || pixels > MAX_PIXELS) {
    png_image_free(&image);
    return {};
  }

  RgbaImage out;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 means tightly packed rows, top to bottom.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  out.width = image.width;
  out.height = image.height;
  return out;
}

}  // namespace pelmor
