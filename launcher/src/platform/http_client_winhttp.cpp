#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gzip_body.h"
#include "platform/http_client.h"
#include "platform/http_rules.h"
#include "platform/utf16.h"

namespace pelmor {

// WinHTTP needs no process-wide set-up; a session is made per request.
void http_global_init() {}

namespace {

using Clock = std::chrono::steady_clock;

std::string winhttp_error(const char* step, DWORD error) {
  return std::string(step) + " failed with WinHTTP error " + std::to_string(error);
}

// What the status callback shares with the thread that reads. WinHTTP runs
// in its asynchronous mode so that a read can stop waiting when its time for
// handing over has come; every call is still made from the reading thread,
// one at a time, and the callback only records how the call ended. A call
// left waiting for data when the response is released may finish later, so
// this lives until WinHTTP says the request handle is closing.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = true;
  DWORD error = ERROR_SUCCESS;
  DWORD count = 0;  // bytes available, or bytes read

  void begin() {
    std::lock_guard lock(mutex);
    done = false;
    error = ERROR_SUCCESS;
    count = 0;
  }
  void end(DWORD end_error, DWORD end_count) {
    {
      std::lock_guard lock(mutex);
      done = true;
      error = end_error;
      count = end_count;
    }
    changed.notify_all();
  }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* c = reinterpret_cast<Completion*>(context);
  if (c == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      c->end(ERROR_SUCCESS, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      c->end(ERROR_SUCCESS, *static_cast<const DWORD*>(info));
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      c->end(ERROR_SUCCESS, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      c->end(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // The last call for this handle: nothing of it is in use any more.
      delete c;
      break;
    default:
      break;
  }
}

constexpr DWORD CALLBACK_FLAGS = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h = std::exchange(other.h, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) WinHttpCloseHandle(std::exchange(h, nullptr));
  }
};

// One request and response on one connection: a hop of a redirect chain,
// or the final response.
class Exchange {
 public:
  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  Exchange(Exchange&& other) noexcept { take(other); }
  Exchange& operator=(Exchange&& other) noexcept {
    if (this != &other) {
      close();
      take(other);
    }
    return *this;
  }
  ~Exchange() { close(); }

  // Opens the request for `url` in `session`; a sentence for developers when
  // it cannot.
  std::optional<std::string> open(HINTERNET session, const std::string& url) {
    // The fragment is the client's own and never sent.
    const std::string sent_url = url.substr(0, url.find('#'));
    const std::optional<std::wstring> wide = utf8_to_utf16(sent_url);
    if (!wide) return "the URL is not UTF-8";
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide->c_str(), static_cast<DWORD>(wide->size()), 0, &parts)) {
      return winhttp_error("WinHttpCrackUrl", GetLastError());
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return "not http or https";
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty() || object[0] != L'/') object.insert(0, L"/");
    if (host.empty()) return "the URL names no host";

    connection_ = Handle(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (connection_.h == nullptr) return winhttp_error("WinHttpConnect", GetLastError());
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    request_ = Handle(WinHttpOpenRequest(connection_.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (request_.h == nullptr) return winhttp_error("WinHttpOpenRequest", GetLastError());

    // Redirects are followed by http_get, under the same rules as on every
    // other system.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request_.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
      return winhttp_error("setting the redirect policy", GetLastError());
    }
    completion_ = new Completion;
    owns_completion_ = true;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion_);
    if (!WinHttpSetOption(request_.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      return winhttp_error("setting the request's context", GetLastError());
    }
    if (WinHttpSetStatusCallback(request_.h, on_status, CALLBACK_FLAGS, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return winhttp_error("WinHttpSetStatusCallback", GetLastError());
    }
    // From here on the callback frees it, when the handle closes.
    owns_completion_ = false;
    return std::nullopt;
  }

  // Sends the GET and waits for the response's headers.
  std::optional<std::string> send() {
    static constexpr wchar_t accept_gzip[] = L"Accept-Encoding: gzip\r\n";
    if (auto failed = run("WinHttpSendRequest", [&] {
          return WinHttpSendRequest(request_.h, accept_gzip, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                    reinterpret_cast<DWORD_PTR>(completion_));
        })) {
      return failed;
    }
    return run("WinHttpReceiveResponse", [&] { return WinHttpReceiveResponse(request_.h, nullptr); });
  }

  long status() const {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return 0;
    }
    return static_cast<long>(code);
  }

  // A header of the response as UTF-8; nothing when it was not sent.
  std::optional<std::string> header(DWORD which) const {
    DWORD size = 0;
    WinHttpQueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    value.resize(bytes / sizeof(wchar_t));
    return utf16_to_utf8(value);
  }

  // Starts asking how many body bytes can be read at once, unless that
  // question is still open.
  std::optional<std::string> ask_available() {
    if (asking_) return std::nullopt;
    completion_->begin();
    if (!WinHttpQueryDataAvailable(request_.h, nullptr)) {
      return winhttp_error("WinHttpQueryDataAvailable", GetLastError());
    }
    asking_ = true;
    return std::nullopt;
  }

  // Waits for the open question until `deadline` (none: as long as it
  // takes): how many bytes are there (0 at the end of the body), or nothing
  // when the deadline came first.
  std::optional<std::variant<DWORD, std::string>> available(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(completion_->mutex);
    auto answered = [this] { return completion_->done; };
    if (deadline) {
      if (!completion_->changed.wait_until(lock, *deadline, answered)) return std::nullopt;
    } else {
      completion_->changed.wait(lock, answered);
    }
    asking_ = false;
    if (completion_->error != ERROR_SUCCESS) {
      return std::variant<DWORD, std::string>(winhttp_error("waiting for the body", completion_->error));
    }
    return std::variant<DWORD, std::string>(completion_->count);
  }

  // Reads `into.size()` bytes that are known to have arrived already.
  std::variant<DWORD, std::string> read_arrived(std::span<std::byte> into) {
    DWORD got = 0;
    if (auto failed = run("WinHttpReadData", [&] {
          return WinHttpReadData(request_.h, into.data(), static_cast<DWORD>(into.size()), nullptr);
        })) {
      return *failed;
    }
    got = completion_->count;
    return got;
  }

  void close() {
    // Once the request handle is closed, the callback may free the completion
    // at any moment.
    request_.reset();
    connection_.reset();
    if (owns_completion_) delete completion_;
    completion_ = nullptr;
    owns_completion_ = false;
  }

 private:
  void take(Exchange& other) {
    connection_ = std::move(other.connection_);
    request_ = std::move(other.request_);
    completion_ = std::exchange(other.completion_, nullptr);
    owns_completion_ = std::exchange(other.owns_completion_, false);
    asking_ = std::exchange(other.asking_, false);
  }

  // Makes one asynchronous call and waits for its end; WinHTTP's own
  // time-outs bound the wait.
  template <typename Call>
  std::optional<std::string> run(const char* step, Call call) {
    completion_->begin();
    if (!call()) return winhttp_error(step, GetLastError());
    std::unique_lock lock(completion_->mutex);
    completion_->changed.wait(lock, [this] { return completion_->done; });
    if (completion_->error != ERROR_SUCCESS) return winhttp_error(step, completion_->error);
    return std::nullopt;
  }

  Handle connection_;
  Handle request_;
  Completion* completion_ = nullptr;
  bool owns_completion_ = false;
  bool asking_ = false;
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string trimmed_lower(std::string_view text) {
  std::string out(trimmed(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

struct HttpResponse::Transfer {
  // Handles close in reverse order: the request before its session.
  Handle session;
  Exchange exchange;

  long status = 0;
  std::string content_type;

  std::optional<GzipBody> gzip;
  std::vector<std::byte> encoded;  // encoded bytes that the decoder works through
  // The announced length of the body as sent, when it is known.
  std::optional<std::uint64_t> length;
  std::uint64_t received = 0;

  // How many bytes may be read without waiting; nothing until asked.
  std::optional<DWORD> available;
  bool ended = false;
  std::string failure;  // once set, every later read fails with it

  ~Transfer() { exchange.close(); }

  // Takes the next bytes of the body as sent into `into`, without waiting
  // once `hand_over` has come and something was delivered. Returns how many;
  // 0 with `ended` or `failure` set, or when the wait is over.
  std::size_t pull(std::span<std::byte> into, bool delivered, Clock::time_point hand_over) {
    if (!available) {
      if (auto failed = exchange.ask_available()) {
        failure = *failed;
        return 0;
      }
      auto answer = exchange.available(delivered ? std::optional(hand_over) : std::nullopt);
      if (!answer) return 0;
      if (auto* failed = std::get_if<std::string>(&*answer)) {
        failure = *failed;
        return 0;
      }
      available = std::get<DWORD>(*answer);
      if (*available == 0) {
        available.reset();
        end_of_body();
        return 0;
      }
    }
    const std::size_t want = std::min<std::size_t>(*available, into.size());
    auto got = exchange.read_arrived(into.first(want));
    if (auto* failed = std::get_if<std::string>(&got)) {
      failure = *failed;
      return 0;
    }
    const DWORD n = std::get<DWORD>(got);
    if (n == 0) {
      // WinHTTP had promised bytes; none is the end as far as it knows.
      available.reset();
      end_of_body();
      return 0;
    }
    *available -= std::min(*available, n);
    if (*available == 0) available.reset();
    received += n;
    return n;
  }

  void end_of_body() {
    ended = true;
    if (length && received < *length) {
      failure = "the body ended after " + std::to_string(received) + " of its " + std::to_string(*length) + " bytes";
    } else if (gzip) {
      if (auto broken = gzip->finish()) failure = *broken;
    }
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
  const Clock::time_point hand_over = Clock::now() + HTTP_READ_WAIT;
  std::size_t filled = 0;
  auto waited_enough = [&] { return filled > 0 && Clock::now() >= hand_over; };

  while (filled < buffer.size() && t.failure.empty() && !waited_enough()) {
    if (!t.gzip) {
      if (t.ended) break;
      const std::size_t n = t.pull(buffer.subspan(filled), filled > 0, hand_over);
      filled += n;
      if (n == 0 && !t.ended && t.failure.empty() && filled > 0) break;  // the wait is over
      continue;
    }
    // Decoded bytes first; new encoded ones only when the decoder has none.
    if (!t.gzip->needs_input()) {
      auto decoded = t.gzip->decode(buffer.subspan(filled));
      if (auto* broken = std::get_if<std::string>(&decoded)) {
        t.failure = *broken;
        break;
      }
      filled += std::get<std::size_t>(decoded);
      continue;
    }
    if (t.ended) break;
    const std::size_t n = t.pull(t.encoded, filled > 0, hand_over);
    if (n > 0) {
      t.gzip->give(std::span(t.encoded).first(n));
    } else if (!t.ended && t.failure.empty() && filled > 0) {
      break;  // the wait is over
    }
  }
  if (filled > 0) return filled;
  if (!t.failure.empty()) return ReadFailed{t.failure};
  return std::size_t{0};
}

namespace {

// A session of its own for one request: the system's proxy settings and TLS
// defaults, and the given time-outs.
std::variant<Handle, std::string> open_session(const HttpOptions& options) {
  // Automatic proxy (Windows 8.1 and later) follows the system's settings;
  // where it is refused, the default proxy type is the nearest.
  Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (session.h == nullptr) {
    session = Handle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  if (session.h == nullptr) return winhttp_error("WinHttpOpen", GetLastError());
  auto milliseconds = [](std::chrono::seconds s) {
    return static_cast<int>(std::clamp<std::chrono::seconds::rep>(s.count(), 1, 24 * 3600) * 1000);
  };
  const int connect = milliseconds(options.connect_timeout);
  const int stall = milliseconds(options.stall_timeout);
  // Name resolution and connection within the connect time; no byte for
  // the stall time, whether sending, waiting for the response or reading
  // the body, ends the transfer.
  if (!WinHttpSetTimeouts(session.h, connect, connect, stall, stall)) {
    return winhttp_error("WinHttpSetTimeouts", GetLastError());
  }
  DWORD response_wait = static_cast<DWORD>(stall);
  WinHttpSetOption(session.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait, sizeof response_wait);
  return session;
}

bool is_redirect(long status) { return status >= 300 && status < 400; }

}  // namespace

std::variant<HttpResponse, RequestFailed> http_get(const std::string& url, const HttpOptions& options) {
  const std::optional<std::string> request_scheme = fetchable_scheme(url);
  if (!request_scheme) return RequestFailed{"not a valid URL"};
  // WinHTTP checks certificates against the system's store only; trusting
  // a list of one's own would need a check of our own, so it is refused
  // rather than taken for more trust than was asked for.
  if (!options.root_certificates_pem.empty()) {
    return RequestFailed{"a list of trusted root certificates of its own is not supported with WinHTTP"};
  }

  auto t = std::make_unique<HttpResponse::Transfer>();
  auto session = open_session(options);
  if (auto* failed = std::get_if<std::string>(&session)) return RequestFailed{*failed};
  t->session = std::get<Handle>(std::move(session));

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    Exchange exchange;
    if (auto failed = exchange.open(t->session.h, current)) return RequestFailed{*failed};
    if (auto failed = exchange.send()) return RequestFailed{*failed};
    const long status = exchange.status();
    const std::optional<std::string> location = exchange.header(WINHTTP_QUERY_LOCATION);
    const bool follow = is_redirect(status) && location && !trimmed(*location).empty();
    if (!follow) {
      t->status = status;
      t->exchange = std::move(exchange);
      break;
    }
    if (redirects == HTTP_MAX_REDIRECTS) return RequestFailed{"more than 10 redirects"};
    const std::string target = resolve_location(current, trimmed(*location));
    const std::optional<std::string> target_scheme = fetchable_scheme(target);
    if (!target_scheme || !redirect_allowed(*request_scheme, *target_scheme)) {
      return RequestFailed{"a redirect to " + target + " is not followed"};
    }
    current = target;
  }

  HttpResponse::Transfer& transfer = *t;
  transfer.content_type = transfer.exchange.header(WINHTTP_QUERY_CONTENT_TYPE).value_or("");
  if (transfer.status >= 400 && transfer.status <= 599) {
    return RequestFailed{"HTTP status " + std::to_string(transfer.status)};
  }
  const std::string encoding = trimmed_lower(transfer.exchange.header(WINHTTP_QUERY_CONTENT_ENCODING).value_or(""));
  if (encoding == "gzip" || encoding == "x-gzip") {
    transfer.gzip.emplace();
    transfer.encoded.resize(64 * 1024);
  } else if (!encoding.empty() && encoding != "identity") {
    transfer.failure = "the body's content encoding " + encoding + " is not supported";
  }
  const std::string chunked = trimmed_lower(transfer.exchange.header(WINHTTP_QUERY_TRANSFER_ENCODING).value_or(""));
  if (chunked.find("chunked") == std::string::npos) {
    if (auto length = transfer.exchange.header(WINHTTP_QUERY_CONTENT_LENGTH)) {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
      if (error == std::errc() && end == length->data() + length->size()) transfer.length = value;
    }
  }
  return HttpResponse(std::move(t));
}

}  // namespace pelmor
