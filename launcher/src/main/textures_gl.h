// Texture uploads for the OpenGL renderer of the window shell.
#pragma once

#include <memory>
#include <string>

#include "main/textures.h"

namespace pelmor {

// Uploads into the OpenGL context that is current on the main thread.
class GlTextureUploader final : public TextureUploader {
 public:
  GlTextureUploader();
  TextureHandle upload(const std::string& name, const RgbaImage& image) override;

  // The context is about to go: handles released later must not touch it.
  void context_lost();

 private:
  std::shared_ptr<bool> context_alive_;
};

}  // namespace pelmor
