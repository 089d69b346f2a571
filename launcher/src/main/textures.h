// Uploading RGBA images as GPU textures for the page's icons. The handle keeps
// the texture alive while any copy of it is held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/png_decoder.h"

namespace pelmor {

struct Texture {
  virtual ~Texture() = default;
  std::uintptr_t id = 0;  // what ImGui::Image takes (cast to ImTextureID)
  std::uint32_t width = 0, height = 0;
};
using TextureHandle = std::shared_ptr<Texture>;

// Textures are uploaded with linear filtering both ways, clamped to the edge
// and without mipmaps.
class TextureUploader {
 public:
  virtual ~TextureUploader() = default;
  virtual TextureHandle upload(const std::string& name, const RgbaImage& image) = 0;
};

}  // namespace pelmor
