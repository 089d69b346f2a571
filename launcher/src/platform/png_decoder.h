// Decodes an in-memory PNG into unmultiplied RGBA pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pelmor {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // four bytes a pixel (R, G, B, A), rows top to bottom
};

// A PNG that cannot be decoded gives an empty 0 x 0 image.
RgbaImage decode_png(std::span<const std::uint8_t> png);

}  // namespace pelmor
