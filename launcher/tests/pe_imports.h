// The DLLs that a 64-bit Windows program file names in its import tables
// (the ordinary one, which the loader resolves before the program runs, and
// the delay-load one), read from the file itself: for tests of the Windows
// build that run on the Linux side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmor::pe {

namespace detail {

class Image {
 public:
  explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

  template <typename T>
  std::optional<T> at(std::uint64_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));  // PE is little-endian, as is this machine
    return value;
  }

  std::optional<std::string> text_at(std::uint64_t offset) const {
    if (offset >= bytes_.size()) return std::nullopt;
    const std::size_t end = bytes_.find('\0', offset);
    if (end == std::string::npos) return std::nullopt;
    return bytes_.substr(offset, end - offset);
  }

  struct Section {
    std::uint32_t address, size, file_offset;
  };
  std::vector<Section> sections;

  // Where the loaded image's address `rva` lies in the file.
  std::optional<std::uint64_t> offset_of(std::uint64_t rva) const {
    for (const Section& s : sections) {
      if (rva >= s.address && rva < std::uint64_t{s.address} + s.size) return rva - s.address + s.file_offset;
    }
    return std::nullopt;
  }

 private:
  std::string bytes_;
};

}  // namespace detail

// The names as the file spells them, the ordinary imports first; a sentence
// when the file cannot be read as a 64-bit PE program.
inline std::variant<std::vector<std::string>, std::string> imported_dlls(const std::filesystem::path& program) {
  std::ifstream in(program, std::ios::binary);
  if (!in) return "cannot read " + program.string();
  detail::Image image{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};

  if (image.at<std::uint16_t>(0) != 0x5A4D) return "no MZ header";
  const auto pe = image.at<std::uint32_t>(0x3C);
  if (!pe || image.at<std::uint32_t>(*pe) != 0x00004550) return "no PE signature";
  const auto section_count = image.at<std::uint16_t>(*pe + 6);
  const auto optional_size = image.at<std::uint16_t>(*pe + 20);
  const std::uint64_t optional = *pe + 24;
  if (!section_count || !optional_size || image.at<std::uint16_t>(optional) != 0x20B) return "not a PE32+ image";
  const auto image_base = image.at<std::uint64_t>(optional + 24);
  const auto directory_count = image.at<std::uint32_t>(optional + 108);
  if (!image_base || !directory_count) return "the optional header is cut short";

  const std::uint64_t section_table = optional + *optional_size;
  for (std::uint16_t i = 0; i < *section_count; ++i) {
    const std::uint64_t s = section_table + 40ull * i;
    const auto virtual_size = image.at<std::uint32_t>(s + 8), address = image.at<std::uint32_t>(s + 12);
    const auto raw_size = image.at<std::uint32_t>(s + 16), raw = image.at<std::uint32_t>(s + 20);
    if (!virtual_size || !address || !raw_size || !raw) return "the section table is cut short";
    image.sections.push_back({*address, std::min(*virtual_size, *raw_size), *raw});
  }

  std::vector<std::string> names;
  // One table of descriptors of `size` bytes each; the name's address is at
  // `name_field`, and a descriptor whose name address is 0 ends the table.
  auto read_table = [&](std::uint32_t directory, std::uint32_t size, std::uint32_t name_field,
                        bool delay_load) -> std::optional<std::string> {
    if (directory >= *directory_count) return std::nullopt;
    const auto rva = image.at<std::uint32_t>(optional + 112 + 8ull * directory);
    if (!rva) return "the data directories are cut short";
    if (*rva == 0) return std::nullopt;  // no such table
    const auto table = image.offset_of(*rva);
    if (!table) return "an import table lies outside every section";
    for (std::uint64_t entry = *table;; entry += size) {
      auto name_address = image.at<std::uint32_t>(entry + name_field);
      if (!name_address) return "an import table runs past the end of the file";
      if (*name_address == 0) return std::nullopt;
      std::uint64_t name_rva = *name_address;
      // Old-style delay-load descriptors (attribute bit 0 clear) hold
      // addresses rather than offsets into the image.
      if (delay_load && (image.at<std::uint32_t>(entry).value_or(1) & 1) == 0) name_rva -= *image_base;
      const auto name_offset = image.offset_of(name_rva);
      const auto name = name_offset ? image.text_at(*name_offset) : std::nullopt;
      if (!name) return "an imported library's name cannot be read";
      names.push_back(*name);
    }
  };
  if (auto broken = read_table(1, 20, 12, false)) return *broken;
  if (auto broken = read_table(13, 32, 4, true)) return *broken;
  return names;
}

}  // namespace pelmor::pe
