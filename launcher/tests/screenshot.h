// Looking at the launcher's window as a user does: a screenshot of an X
// window (ImageMagick's import), the regions of it filled with a colour and
// the rectangles outlined in one, so that a test finds buttons and cards by
// their looks alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/png_decoder.h"
#include "platform/process.h"

namespace pelmor::shot {

struct Rgb {
  int r, g, b;
};

// A rectangle of pixels: x0 <= x < x1, y0 <= y < y1.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
  bool contains(const Box& other) const {
    return other.x0 >= x0 && other.x1 <= x1 && other.y0 >= y0 && other.y1 <= y1;
  }
};

inline std::string describe(const Box& b) {
  return "(" + std::to_string(b.x0) + "," + std::to_string(b.y0) + " " + std::to_string(b.width()) + "x" +
         std::to_string(b.height()) + ")";
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  bool empty() const { return width == 0 || height == 0; }
  Rgb at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // The pixels of `box` (clipped to the image), for telling two shots apart.
  std::vector<std::uint8_t> crop(const Box& box) const {
    std::vector<std::uint8_t> out;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
      for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
        const Rgb c = at(x, y);
        out.insert(out.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                               static_cast<std::uint8_t>(c.b)});
      }
    }
    return out;
  }
};

// Writes a PNG of the X window `window` to `png` and reads it back; an empty
// image when the capture failed.
inline Image capture(unsigned long window, const std::filesystem::path& png) {
  std::error_code ec;
  std::filesystem::remove(png, ec);
  const auto code =
      run_and_wait(Command{"import", {"-silent", "-window", std::to_string(window), "png:" + png.string()}});
  Image image;
  if (!code || *code != 0) return image;
  std::ifstream in(png, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RgbaImage decoded = decode_png(bytes);
  image.width = static_cast<int>(decoded.width);
  image.height = static_cast<int>(decoded.height);
  image.rgba = std::move(decoded.pixels);
  return image;
}

// Each channel within `tolerance` of `target`.
inline bool near(Rgb c, Rgb target, int tolerance) {
  return std::abs(c.r - target.r) <= tolerance && std::abs(c.g - target.g) <= tolerance &&
         std::abs(c.b - target.b) <= tolerance;
}

// The bounding boxes of the 8-connected regions of pixels that `match`
// within `area`.
inline std::vector<Box> regions(const Image& image, const std::function<bool(Rgb)>& match,
                                Box area = {0, 0, 1 << 30, 1 << 30}) {
  area.x0 = std::max(area.x0, 0);
  area.y0 = std::max(area.y0, 0);
  area.x1 = std::min(area.x1, image.width);
  area.y1 = std::min(area.y1, image.height);
  std::vector<Box> found;
  if (area.width() <= 0 || area.height() <= 0) return found;
  const auto index = [&](int x, int y) { return static_cast<std::size_t>(y) * image.width + x; };
  std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
  std::vector<std::pair<int, int>> stack;
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      if (seen[index(x, y)] || !match(image.at(x, y))) continue;
      Box box{x, y, x + 1, y + 1};
      seen[index(x, y)] = 1;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        box.x0 = std::min(box.x0, px);
        box.y0 = std::min(box.y0, py);
        box.x1 = std::max(box.x1, px + 1);
        box.y1 = std::max(box.y1, py + 1);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < area.x0 || ny < area.y0 || nx >= area.x1 || ny >= area.y1) continue;
            if (seen[index(nx, ny)] || !match(image.at(nx, ny))) continue;
            seen[index(nx, ny)] = 1;
            stack.emplace_back(nx, ny);
          }
        }
      }
      found.push_back(box);
    }
  }
  return found;
}

// A horizontal run of matching pixels: x0 <= x < x1 on line y.
struct Run {
  int x0, x1, y;
};

inline std::vector<Run> runs(const Image& image, const std::function<bool(Rgb)>& match, int min_length) {
  std::vector<Run> found;
  for (int y = 0; y < image.height; ++y) {
    int start = -1;
    for (int x = 0; x <= image.width; ++x) {
      const bool on = x < image.width && match(image.at(x, y));
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start >= min_length) found.push_back({start, x, y});
        start = -1;
      }
    }
  }
  return found;
}

// Rectangles outlined in a matching colour, found by their straight top and
// bottom edges: a run, and the nearest run below it that spans the same
// columns (give or take one) at least `min_height` lines further down. The
// rounded corners of an outline blend into what lies around them, so the
// box spans the straight part of the edges, not the corners.
inline std::vector<Box> outlined(const Image& image, const std::function<bool(Rgb)>& match, int min_length,
                                 int min_height) {
  const std::vector<Run> edges = runs(image, match, min_length);
  std::vector<Box> found;
  std::vector<bool> used(edges.size(), false);
  for (std::size_t top = 0; top < edges.size(); ++top) {
    if (used[top]) continue;
    const Run& t = edges[top];
    for (std::size_t bottom = top + 1; bottom < edges.size(); ++bottom) {
      const Run& b = edges[bottom];
      if (used[bottom] || b.y - t.y < min_height) continue;
      if (std::abs(b.x0 - t.x0) <= 1 && std::abs(b.x1 - t.x1) <= 1) {
        used[top] = used[bottom] = true;
        found.push_back({t.x0, t.y, t.x1, b.y + 1});
        break;
      }
    }
  }
  return found;
}

}  // namespace pelmor::shot
