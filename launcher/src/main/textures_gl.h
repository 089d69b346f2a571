// Texture uploads for the OpenGL renderer of the window shell.
#pragma once

#include <memory>
#include <string>

#include "main/textures.h"

namespace pelmor {

struct GlFunctions;

// Uploads into the OpenGL context that is current on the main thread, whose
// functions `gl` holds.
class GlTextureUploader final : public TextureUploader {
 public:
  explicit GlTextureUploader(const GlFunctions& gl);
  TextureHandle upload(const std::string& name, const RgbaImage& image) override;

  // The context is about to go: handles released later must not touch it.
  void context_lost();

 private:
  const GlFunctions& gl_;
  std::shared_ptr<bool> context_alive_;
};

}  // namespace pelmor
