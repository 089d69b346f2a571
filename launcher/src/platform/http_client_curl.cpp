#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace pelmor {

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

namespace {
std::string& trusted_for_tests() {
  static std::string pem;
  return pem;
}
}  // namespace

void http_trust_only_for_tests(std::string certificate_pem) { trusted_for_tests() = std::move(certificate_pem); }

// One request's libcurl handles and the state that its callbacks share with
// the reader. The body is pulled: curl runs only while the caller waits for
// bytes, its write callback fills the caller's buffer, keeps at most one
// callback's surplus, and beyond that pauses the transfer so that curl stops
// reading from the network.
struct HttpResponse::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  // The caller's buffer during a read.
  std::byte* dst = nullptr;
  std::size_t dst_size = 0;
  std::size_t dst_filled = 0;
  // Body bytes that did not fit into the caller's buffer.
  std::vector<std::byte> surplus;
  std::size_t surplus_pos = 0;
  bool paused = false;

  // Set once the final response's header block has ended (or body bytes have
  // arrived, which belong to the final response only).
  bool headers_done = false;
  // Whether the header block being received names a redirect target.
  bool block_has_location = false;

  bool done = false;
  CURLcode result = CURLE_OK;
  std::string failure;  // set when the multi interface itself failed

  long status = 0;
  std::string content_type;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  bool surplus_left() const { return surplus_pos < surplus.size(); }

  std::string describe() const {
    if (!failure.empty()) return failure;
    std::string text = curl_easy_strerror(result);
    if (error_text[0] != '\0') text += std::string(": ") + error_text;
    return text;
  }

  void collect_done() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  // Runs curl once; false when the multi interface failed.
  bool perform() {
    int running = 0;
    const CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) {
      fail_multi(code);
      return false;
    }
    collect_done();
    return true;
  }

  void fail_multi(CURLMcode code) {
    done = true;
    result = CURLE_RECV_ERROR;
    failure = curl_multi_strerror(code);
  }

  // Runs the transfer until `ready` holds or the transfer has ended.
  void drive(const std::function<bool()>& ready) {
    while (!ready() && !done) {
      if (!perform()) return;
      if (ready() || done) return;
      const CURLMcode code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (code != CURLM_OK) {
        fail_multi(code);
        return;
      }
    }
  }

  // Takes more bytes into the caller's buffer as long as the network has them
  // ready, so that a large buffer is not handed back with one small piece.
  void top_up() {
    while (dst_filled < dst_size && !done && !paused) {
      int ready_fds = 0;
      const CURLMcode code = curl_multi_poll(multi, nullptr, 0, 0, &ready_fds);
      if (code != CURLM_OK) {
        fail_multi(code);
        return;
      }
      if (ready_fds == 0) return;
      const std::size_t before = dst_filled;
      if (!perform()) return;
      if (dst_filled == before) return;
    }
  }

  std::size_t take_surplus(std::span<std::byte> buffer) {
    const std::size_t n = std::min(buffer.size(), surplus.size() - surplus_pos);
    std::memcpy(buffer.data(), surplus.data() + surplus_pos, n);
    surplus_pos += n;
    if (!surplus_left()) {
      surplus.clear();
      surplus_pos = 0;
    }
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->headers_done = true;
    if (t->surplus_left()) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t room = t->dst_size - t->dst_filled;
    const std::size_t take = std::min(room, length);
    if (take > 0) {
      std::memcpy(t->dst + t->dst_filled, data, take);
      t->dst_filled += take;
    }
    if (take < length) {
      const auto* rest = reinterpret_cast<const std::byte*>(data) + take;
      // No exception may pass through curl: a failed allocation ends the
      // transfer as a write error instead.
      try {
        t->surplus.assign(rest, rest + (length - take));
      } catch (...) {
        return 0;
      }
      t->surplus_pos = 0;
    }
    return length;
  }

  static bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
      if (a != prefix[i]) return false;
    }
    return true;
  }

  // Called once per header line. A header block ends with an empty line; the
  // block is the final response's unless it is an interim (1xx) response or
  // a redirect that curl is about to follow.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t->headers_done) return length;  // trailers
    const std::string_view line(data, length);
    if (starts_with_nocase(line, "http/")) {
      t->block_has_location = false;
    } else if (starts_with_nocase(line, "location:")) {
      const std::string_view value = line.substr(std::strlen("location:"));
      t->block_has_location = value.find_first_not_of(" \t\r\n") != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      const bool interim = code < 200;
      const bool redirect = code >= 300 && code < 400 && t->block_has_location;
      if (!interim && !redirect) t->headers_done = true;
      t->block_has_location = false;
    }
    return length;
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::~HttpResponse() = default;
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;

long HttpResponse::status() const { return transfer_->status; }

const std::string& HttpResponse::content_type() const { return transfer_->content_type; }

std::variant<std::size_t, ReadFailed> HttpResponse::read(std::span<std::byte> buffer) {
  Transfer& t = *transfer_;
  if (buffer.empty()) return ReadFailed{"read into an empty buffer"};
  if (t.surplus_left()) return t.take_surplus(buffer);

  if (!t.done) {
    t.dst = buffer.data();
    t.dst_size = buffer.size();
    t.dst_filled = 0;
    if (t.paused) {
      t.paused = false;
      // Hands over what curl held back, possibly right here in the callback.
      const CURLcode code = curl_easy_pause(t.easy, CURLPAUSE_CONT);
      if (code != CURLE_OK) {
        t.done = true;
        t.result = code;
      }
    }
    t.drive([&t] { return t.dst_filled > 0; });
    t.top_up();
    const std::size_t filled = t.dst_filled;
    t.dst = nullptr;
    t.dst_size = 0;
    t.dst_filled = 0;
    if (filled > 0) return filled;
  }
  if (t.result != CURLE_OK) return ReadFailed{t.describe()};
  return std::size_t{0};
}

std::variant<std::string, ReadFailed> HttpResponse::read_text(std::size_t limit) {
  constexpr std::size_t step = 64 * 1024;
  std::string body;
  for (;;) {
    // Ask for one byte beyond the limit, so that a longer body shows itself.
    std::size_t want = step;
    if (limit < std::numeric_limits<std::size_t>::max()) {
      want = std::min(step, limit + 1 - body.size());
    }
    const std::size_t old_size = body.size();
    body.resize(old_size + want);
    auto got = read(std::span(reinterpret_cast<std::byte*>(body.data() + old_size), want));
    if (auto* failed = std::get_if<ReadFailed>(&got)) return std::move(*failed);
    const std::size_t n = std::get<std::size_t>(got);
    body.resize(old_size + n);
    if (n == 0) break;
    if (body.size() > limit) return ReadFailed{"the body is longer than the limit"};
  }
  // Media types are case-insensitive: "Text/Plain" is text too.
  if (Transfer::starts_with_nocase(content_type(), "text/")) {
    replace_invalid_utf8(body);
  } else if (!is_valid_utf8(body)) {
    return ReadFailed{"the body is not valid UTF-8"};
  }
  return body;
}

namespace {

// A URL that curl would take only by guessing its scheme (or not at all) is
// no URL.
bool is_url(const std::string& url) {
  if (url.find('\0') != std::string::npos) return false;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(parsed);
  return code == CURLUE_OK;
}

}  // namespace

std::variant<HttpResponse, RequestFailed> http_get(const std::string& url) {
  if (!is_url(url)) return RequestFailed{"not a valid URL"};

  auto t = std::make_unique<HttpResponse::Transfer>();
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) return RequestFailed{"curl could not be set up"};

  CURL* e = t->easy;
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L));
  set(curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip"));
  // Requests run on worker threads: no signals for time-outs.
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // A receive buffer the size of a download read: far fewer callbacks and
  // system calls per byte than curl's 16 KiB default.
  set(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 262'144L));
  // A proxy's answer to CONNECT is not the response.
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()));
  if (const std::string& pem = trusted_for_tests(); !pem.empty()) {
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    set(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob));
  }
  if (!ok) return RequestFailed{"curl rejected an option"};
  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return RequestFailed{"curl could not start"};

  HttpResponse::Transfer& transfer = *t;
  transfer.drive([&transfer] { return transfer.headers_done; });
  if (!transfer.headers_done) return RequestFailed{transfer.describe()};

  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.status);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    transfer.content_type = content_type;
  }
  if (transfer.status >= 400 && transfer.status <= 599) {
    return RequestFailed{"HTTP status " + std::to_string(transfer.status)};
  }
  return HttpResponse(std::move(t));
}

}  // namespace pelmor
