// The apps' icons: one carried PNG per row, chosen by the app's key, decoded
// and uploaded as a texture once per row. UI-free.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "install/catalog_entry.h"
#include "main/textures.h"

namespace pelmor {

// The carried image for an app key: the document icon for exactly "word",
// the PDF icon for exactly "pdf", the general one for any other key.
std::span<const std::uint8_t> icon_png(std::string_view key);

// Decodes the app's image and uploads it under the app's identifier.
TextureHandle upload_row_icon(TextureUploader& textures, const CatalogEntry& entry);

}  // namespace pelmor
