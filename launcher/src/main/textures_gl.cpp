#include "main/textures_gl.h"

// GLFW brings in the system's OpenGL header with what it needs on each OS.
#include <GLFW/glfw3.h>

#include <array>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2; Windows' gl.h stops at 1.1
#endif

namespace pelmor {

namespace {

struct GlTexture final : Texture {
  GLuint name = 0;
  std::shared_ptr<bool> context_alive;

  ~GlTexture() override {
    if (name != 0 && *context_alive) glDeleteTextures(1, &name);
  }
};

}  // namespace

GlTextureUploader::GlTextureUploader() : context_alive_(std::make_shared<bool>(true)) {}

void GlTextureUploader::context_lost() { *context_alive_ = false; }

TextureHandle GlTextureUploader::upload(const std::string& /*name*/, const RgbaImage& image) {
  auto texture = std::make_shared<GlTexture>();
  texture->context_alive = context_alive_;
  texture->width = image.width;
  texture->height = image.height;

  // An image that failed to decode is 0 x 0; one transparent texel keeps the
  // texture complete, so it draws as nothing rather than as black.
  static constexpr std::array<std::uint8_t, 4> transparent{0, 0, 0, 0};
  const bool empty = image.width == 0 || image.height == 0 ||
                     image.pixels.size() < std::size_t{4} * image.width * image.height;
  const GLsizei width = empty ? 1 : static_cast<GLsizei>(image.width);
  const GLsizei height = empty ? 1 : static_cast<GLsizei>(image.height);
  const void* pixels = empty ? transparent.data() : image.pixels.data();

  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGenTextures(1, &texture->name);
  glBindTexture(GL_TEXTURE_2D, texture->name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

  texture->id = texture->name;
  return texture;
}

}  // namespace pelmor
