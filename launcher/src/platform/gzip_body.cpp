#include "platform/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace pelmor {

struct GzipBody::Stream {
  z_stream z{};
  bool ready = false;
  // Some encoded bytes have come, and the member they began is not done.
  bool in_member = false;
  bool output_held = false;
  std::string failure;

  Stream() {
    // 16 added to the window bits: a gzip wrapper, not a bare zlib one.
    ready = inflateInit2(&z, 15 + 16) == Z_OK;
    if (!ready) failure = "zlib could not be set up";
  }
  ~Stream() {
    if (ready) inflateEnd(&z);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

GzipBody::GzipBody() : stream_(std::make_unique<Stream>()) {}
GzipBody::~GzipBody() = default;
GzipBody::GzipBody(GzipBody&&) noexcept = default;
GzipBody& GzipBody::operator=(GzipBody&&) noexcept = default;

bool GzipBody::needs_input() const { return stream_->z.avail_in == 0 && !stream_->output_held; }

void GzipBody::give(std::span<const std::byte> encoded) {
  Stream& s = *stream_;
  // Pieces are read-sized, far below what zlib's unsigned int counts.
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(encoded.data()));
  s.z.avail_in = static_cast<uInt>(std::min<std::size_t>(encoded.size(), std::numeric_limits<uInt>::max()));
}

std::variant<std::size_t, std::string> GzipBody::decode(std::span<std::byte> out) {
  Stream& s = *stream_;
  if (!s.failure.empty()) return s.failure;
  std::size_t produced = 0;
  while (produced < out.size() && (s.z.avail_in > 0 || s.output_held)) {
    if (s.z.avail_in > 0) s.in_member = true;
    s.z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max()));
    const uInt room = s.z.avail_out;
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    produced += room - s.z.avail_out;
    // With no room left, zlib may hold decoded bytes that no input is
    // needed for.
    s.output_held = s.z.avail_out == 0;
    if (rc == Z_STREAM_END) {
      // Another member may follow.
      s.in_member = false;
      s.output_held = false;
      if (inflateReset(&s.z) != Z_OK) s.failure = "zlib could not start the next member";
    } else if (rc == Z_BUF_ERROR) {
      s.output_held = false;  // nothing more without input
    } else if (rc != Z_OK) {
      s.failure = s.z.msg != nullptr ? s.z.msg : "the gzip encoding is broken";
    }
    if (!s.failure.empty()) {
      // What was decoded before the fault is handed over; the fault comes next.
      if (produced > 0) return produced;
      return s.failure;
    }
  }
  return produced;
}

std::optional<std::string> GzipBody::finish() const {
  const Stream& s = *stream_;
  if (!s.failure.empty()) return s.failure;
  if (s.in_member || s.z.avail_in > 0) return "the body ended inside its gzip stream";
  return std::nullopt;
}

}  // namespace pelmor
