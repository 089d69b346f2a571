#include "main/icons.h"

#include "embedded/DOCUMENT_ICON_PNG.h"
#include "embedded/OTHER_ICON_PNG.h"
#include "embedded/PDF_ICON_PNG.h"
#include "platform/png_decoder.h"

namespace pelmor {

std::span<const std::uint8_t> icon_png(std::string_view key) {
  if (key == "word") return DOCUMENT_ICON_PNG;
  if (key == "pdf") return PDF_ICON_PNG;
  return OTHER_ICON_PNG;
}

TextureHandle upload_row_icon(TextureUploader& textures, const CatalogEntry& entry) {
  // A carried image that fails to decode is 0 x 0; the row then shows an
  // empty icon box.
  return textures.upload(entry.id, decode_png(icon_png(entry.key)));
}

}  // namespace pelmor
