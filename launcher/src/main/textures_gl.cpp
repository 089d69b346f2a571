/*
 * Uploads RGBA images as OpenGL textures, each deleting its texture name when the last handle
 * goes, but only while a flag shared with the uploader still says the context is alive.
 * context_lost clears that flag for every handle at once, so handles released after the context is
 * gone make no GL calls. Each upload puts back whichever texture was bound before it.
 */
#include "main/textures_gl.h"

#include <array>

#include "main/gl_functions.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2; Windows' gl.h stops at 1.1
#endif

namespace pelmor {

namespace {

struct GlTexture final : Texture {
  const GlFunctions* gl = nullptr;
  GLuint name = 0;
  std::shared_ptr<bool> context_alive;

  ~GlTexture() override {
    if (name != 0 && *context_alive) gl->DeleteTextures(1, &name);
  }
};

}  // namespace

GlTextureUploader::GlTextureUploader(const GlFunctions& gl) : gl_(gl), context_alive_(std::make_shared<bool>(true)) {}

void GlTextureUploader::context_lost() { *context_alive_ = false; }

TextureHandle GlTextureUploader::upload(const std::string& /*name*/, const RgbaImage& image) {
  auto texture = std::make_shared<GlTexture>();
  texture->gl = &gl_;
  texture->context_alive = context_alive_;
  texture->width = image.width;
  texture->height = image.height;

  // An image that failed to decode is 0 x 0; one transparent texel keeps the
  // texture complete, so it draws as nothing rather than as black.
  static constexpr std::array<std::uint8_t, 4> transparent{0, 0, 0, 0};
  // A pixel buffer shorter than 4 × width × height bytes also counts as empty and gets the single
  // texel, while the handle keeps the image's own size.
  const bool empty = image.width == 0 || image.height == 0 ||
                     image.pixels.size() < std::size_t{4} * image.width * image.height;
  const GLsizei width = empty ? 1 : static_cast<GLsizei>(image.width);
  const GLsizei height = empty ? 1 : static_cast<GLsizei>(image.height);
  const void* pixels = empty ? transparent.data() : image.pixels.data();

  GLint previous = 0;
  // Saved here and rebound after the upload, so the renderer's binding is left as it was found.
  gl_.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  gl_.GenTextures(1, &texture->name);
  gl_.BindTexture(GL_TEXTURE_2D, texture->name);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Each RGBA row is a multiple of 4 bytes long, so this alignment adds no padding between rows.
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  gl_.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

  texture->id = texture->name;
  return texture;
}

}  // namespace pelmor
