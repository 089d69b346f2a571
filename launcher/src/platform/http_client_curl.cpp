#include "platform/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http_rules.h"

namespace pelmor {

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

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

  static std::chrono::milliseconds patiently() { return std::chrono::milliseconds(1000); }

  // Runs the transfer until `ready` holds or the transfer has ended, waiting
  // for the network at most `patience()` at a time. curl wakes the wait for
  // its own timers too, so its time-outs end a silent transfer.
  void drive(const std::function<bool()>& ready,
             const std::function<std::chrono::milliseconds()>& patience = patiently) {
    while (!ready() && !done) {
      if (!perform()) return;
      if (ready() || done) return;
      const auto wait = std::clamp(patience(), std::chrono::milliseconds(0), patiently());
      const CURLMcode code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
      if (code != CURLM_OK) {
        fail_multi(code);
        return;
      }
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
  using Clock = std::chrono::steady_clock;
  Transfer& t = *transfer_;
  if (buffer.empty()) return ReadFailed{"read into an empty buffer"};
  std::size_t filled = t.surplus_left() ? t.take_surplus(buffer) : 0;

  if (filled < buffer.size() && !t.done) {
    const Clock::time_point hand_over = Clock::now() + HTTP_READ_WAIT;
    t.dst = buffer.data();
    t.dst_size = buffer.size();
    t.dst_filled = filled;
    if (t.paused) {
      t.paused = false;
      // Hands over what curl held back, possibly right here in the callback.
      const CURLcode code = curl_easy_pause(t.easy, CURLPAUSE_CONT);
      if (code != CURLE_OK) {
        t.done = true;
        t.result = code;
      }
    }
    // A full buffer, or whatever has come once the wait is over; with nothing
    // yet, the read waits on until a byte comes or curl gives up.
    t.drive(
        [&t, hand_over] { return t.dst_filled == t.dst_size || (t.dst_filled > 0 && Clock::now() >= hand_over); },
        [&t, hand_over] {
          if (t.dst_filled == 0) return Transfer::patiently();
          return std::chrono::ceil<std::chrono::milliseconds>(hand_over - Clock::now());
        });
    filled = t.dst_filled;
    t.dst = nullptr;
    t.dst_size = 0;
    t.dst_filled = 0;
  }
  if (filled > 0) return filled;
  if (t.result != CURLE_OK) return ReadFailed{t.describe()};
  return std::size_t{0};
}

namespace {

// The scheme of `url`, in lower case; nothing for a text that curl would take
// only by guessing its scheme (or not at all), which is no URL.
std::optional<std::string> url_scheme(const std::string& url) {
  if (url.find('\0') != std::string::npos) return std::nullopt;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> scheme;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part != nullptr) {
    scheme = part;
    for (char& c : *scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  return scheme;
}

// Every socket of a transfer is close-on-exec from the start, so that no
// program the launcher starts meanwhile holds a server connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

std::variant<HttpResponse, RequestFailed> http_get(const std::string& url, const HttpOptions& options) {
  const std::optional<std::string> scheme = url_scheme(url);
  if (!scheme) return RequestFailed{"not a valid URL"};

  auto t = std::make_unique<HttpResponse::Transfer>();
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) return RequestFailed{"curl could not be set up"};

  CURL* e = t->easy;
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  std::string redirect_protocols;
  for (const char* target : {"http", "https"}) {
    if (!redirect_allowed(*scheme, target)) continue;
    if (!redirect_protocols.empty()) redirect_protocols += ',';
    redirect_protocols += target;
  }
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols.c_str()));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(HTTP_MAX_REDIRECTS)));
  set(curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip"));
  // Requests run on worker threads: no signals for time-outs.
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // curl reads 0 as "no limit": a time-out is never less than a second.
  auto whole_seconds = [](std::chrono::seconds s) { return std::max(1L, static_cast<long>(s.count())); };
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, whole_seconds(options.connect_timeout)));
  set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, whole_seconds(options.stall_timeout)));
  set(curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_socket));
  if (!options.root_certificates_pem.empty()) {
    curl_blob roots{const_cast<char*>(options.root_certificates_pem.data()), options.root_certificates_pem.size(),
                    CURL_BLOB_COPY};
    set(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots));
    set(curl_easy_setopt(e, CURLOPT_CAINFO, nullptr));
    set(curl_easy_setopt(e, CURLOPT_CAPATH, nullptr));
  }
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
