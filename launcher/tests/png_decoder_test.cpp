// The PNG decoder against the images the launcher carries, PNGs of every
// colour type written here with libpng, and input that is not a valid PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "embedded/DOCUMENT_ICON_PNG.h"
#include "embedded/OTHER_ICON_PNG.h"
#include "embedded/PDF_ICON_PNG.h"
#include "embedded/WINDOW_ICON_PNG.h"
#include "platform/png_decoder.h"

namespace pelmor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// Pixels are stored row by row, four bytes each in R, G, B, A order, so x = 2, y = 1 in an image 3
// wide starts at byte (1 × 3 + 2) × 4 = 20.
Rgba pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// Pairs an embedded PNG with the colour its top middle is expected to decode to.
struct CarriedImage {
  const char* name;
  std::span<const std::uint8_t> png;
  Rgba tile;  // the colour of the rounded square behind the glyph
};

TEST(PngDecoder, CarriedImagesAre256SquareRgbaWithStraightColours) {
  const CarriedImage images[] = {
      {"window icon", WINDOW_ICON_PNG, {79, 70, 229, 255}},
      {"document icon", DOCUMENT_ICON_PNG, {37, 99, 235, 255}},
      {"PDF icon", PDF_ICON_PNG, {220, 38, 38, 255}},
      {"other icon", OTHER_ICON_PNG, {13, 148, 136, 255}},
  };
  // SCOPED_TRACE tags each failure with the image's name; a failed ASSERT_EQ ends the whole test,
  // so later images go unchecked.
  for (const CarriedImage& carried : images) {
    SCOPED_TRACE(carried.name);
    const RgbaImage image = decode_png(carried.png);
    ASSERT_EQ(image.width, 256u);
    ASSERT_EQ(image.height, 256u);
    // 256 × 256 pixels at four bytes each is 262,144 bytes.
    ASSERT_EQ(image.pixels.size(), 262'144u);
    // The corner lies outside the rounded square; the top middle inside it,
    // above the glyph. Swapped channels or premultiplication would show here.
    EXPECT_EQ(pixel_at(image, 0, 0)[3], 0);
    EXPECT_EQ(pixel_at(image, 128, 20), carried.tile);
  }
}

// A PNG as libpng writes it from raw rows, for colour types and bit depths
// that the carried images do not use.
struct PngRecipe {
  std::uint32_t width = 1, height = 1;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  std::vector<Bytes> rows;  // packed as the PNG stores them
  int interlace = PNG_INTERLACE_NONE;
  std::vector<png_color> palette;
  Bytes transparency;  // tRNS entries, for a palette
  // When set, write_into stops after the header and writes neither image data nor the end chunk.
  bool header_only = false;

  // Returns a changed copy so it can be chained onto the temporary that png_of returns; empty
  // alphas means no tRNS chunk is written.
  PngRecipe with_palette(std::vector<png_color> colours, Bytes alphas = {}) const {
    PngRecipe copy = *this;
    copy.palette = std::move(colours);
    copy.transparency = std::move(alphas);
    return copy;
  }
  // Rows are still given top to bottom; png_write_image lays them out in the Adam7 passes.
  PngRecipe interlaced() const {
    PngRecipe copy = *this;
    copy.interlace = PNG_INTERLACE_ADAM7;
    return copy;
  }
};

PngRecipe png_of(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
               std::vector<Bytes> rows) {
  PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.colour_type = colour_type;
  recipe.bit_depth = bit_depth;
  recipe.rows = std::move(rows);
  return recipe;
}

// libpng's write callback: png_set_write_fn stores the output vector as the io pointer, and every
// block libpng emits is appended to it in order.
void append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng reports errors by longjmp; everything that must survive the jump
// lives in the caller.
bool write_into(png_structp png, png_infop info, const PngRecipe& recipe, Bytes& out,
                std::vector<png_bytep>& row_pointers) {
  // setjmp returns zero on the first pass and non-zero when libpng jumps back after an error,
  // which becomes false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bit_depth, recipe.colour_type,
               recipe.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and tRNS chunks are written only when the recipe has them; palette entries past the
  // end of the tRNS list stay opaque, so the third colour in the first expansion case decodes with
  // alpha 255.
  if (!recipe.palette.empty()) {
    png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
  }
  if (!recipe.transparency.empty()) {
    png_set_tRNS(png, info, recipe.transparency.data(), static_cast<int>(recipe.transparency.size()),
                 nullptr);
  }
  png_write_info(png, info);
  if (recipe.header_only) return true;
  // libpng's row pointer type is non-const, hence the cast; row_pointers lives in the caller so it
  // is intact if libpng jumps out mid-write.
  for (const Bytes& row : recipe.rows) row_pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  return true;
}

// Both structs are destroyed whatever write_into returns. With no error handlers given, libpng
// reports errors by the longjmp that write_into catches; the EXPECT is non-fatal, so a failed
// write still returns the bytes produced and the case carries on.
Bytes write_png(const PngRecipe& recipe) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  std::vector<png_bytep> row_pointers;
  const bool ok = write_into(png, info, recipe, out, row_pointers);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok) << "libpng could not write the test image";
  return out;
}

// Expected pixels are matched by index y × width + x.
struct ExpansionCase {
  const char* name;
  PngRecipe recipe;
  std::vector<Rgba> expected;  // row by row
};

TEST(PngDecoder, ExpandsEveryColourTypeToEightBitRgba) {
  // Worked packings: the 2-bit palette byte 0b00'01'10'11 holds indices 0, 1, 2, 3 from the high
  // bits down; the 1-bit grey byte 0b101'00000 gives white, black, white, its low five bits being
  // padding; 16-bit samples keep their high byte, so 0x1234 becomes 0x12.
  const std::vector<ExpansionCase> cases = {
      {"palette with transparency",
       png_of(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}})
           .with_palette({{255, 0, 0}, {0, 0, 255}, {10, 20, 30}}, {128, 0}),
       {{255, 0, 0, 128}, {0, 0, 255, 0}, {10, 20, 30, 255}}},
      {"2-bit palette",
       png_of(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {{0b00'01'10'11}})
           .with_palette({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}),
       {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}},
      {"grey", png_of(2, 1, PNG_COLOR_TYPE_GRAY, 8, {{0, 200}}),
       {{0, 0, 0, 255}, {200, 200, 200, 255}}},
      {"1-bit grey", png_of(3, 1, PNG_COLOR_TYPE_GRAY, 1, {{0b101'00000}}),
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"grey with alpha", png_of(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{50, 60}}),
       {{50, 50, 50, 60}}},
      {"16-bit RGB", png_of(1, 1, PNG_COLOR_TYPE_RGB, 16, {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}}),
       {{0x12, 0xAB, 0xFF, 255}}},
      {"colour kept under zero alpha",
       png_of(2, 1, PNG_COLOR_TYPE_RGBA, 8, {{10, 20, 30, 0, 200, 100, 50, 64}}),
       {{10, 20, 30, 0}, {200, 100, 50, 64}}},
      {"interlaced RGB",
       png_of(3, 3, PNG_COLOR_TYPE_RGB, 8,
              {{1, 2, 3, 4, 5, 6, 7, 8, 9},
               {11, 12, 13, 14, 15, 16, 17, 18, 19},
               {21, 22, 23, 24, 25, 26, 27, 28, 29}})
           .interlaced(),
       {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255},
        {11, 12, 13, 255}, {14, 15, 16, 255}, {17, 18, 19, 255},
        {21, 22, 23, 255}, {24, 25, 26, 255}, {27, 28, 29, 255}}},
  };
  for (const ExpansionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = write_png(c.recipe);
    const RgbaImage image = decode_png(png);
    ASSERT_EQ(image.width, c.recipe.width);
    ASSERT_EQ(image.height, c.recipe.height);
    // Four bytes per pixel, e.g. 36 for the 3 × 3 interlaced case.
    ASSERT_EQ(image.pixels.size(), std::size_t{4} * c.recipe.width * c.recipe.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        EXPECT_EQ(pixel_at(image, x, y), c.expected[y * image.width + x]) << "at " << x << "," << y;
      }
    }
  }
}

// Every malformed input must give width 0, height 0 and no pixels.
TEST(PngDecoder, InvalidInputGivesAnEmptyImage) {
  const Bytes icon(WINDOW_ICON_PNG.begin(), WINDOW_ICON_PNG.end());
  // The first eight bytes are the PNG signature alone, with no chunks after it.
  const Bytes signature(icon.begin(), icon.begin() + 8);
  const Bytes half(icon.begin(), icon.begin() + icon.size() / 2);
  Bytes damaged = icon;
  damaged[damaged.size() / 2] ^= 0x5A;  // inside the image data, so its checksum fails
  const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0xFF, 0x89, 'P', 'N', 'G'};
  // A header that promises a huge image, and nothing after it.
  PngRecipe huge_recipe = png_of(100'000, 100'000, PNG_COLOR_TYPE_RGB, 8, {});
  huge_recipe.header_only = true;
  const Bytes huge = write_png(huge_recipe);

  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"nothing", {}},
      {"garbage", garbage},
      {"signature only", signature},
      {"truncated", half},
      {"damaged data", damaged},
      {"huge header only", huge},
  };
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    const RgbaImage image = decode_png(bytes);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_TRUE(image.pixels.empty());
  }
}

}  // namespace
}  // namespace pelmor
