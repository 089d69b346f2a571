#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/gzip_body.h"
#include "platform/http_client.h"
#include "platform/http_rules.h"
#include "platform/read_pace.h"
#include "platform/stall_watch.h"
#include "platform/system_library.h"
#include "platform/utf16.h"

namespace pelmor {

// WinHTTP needs no process-wide set-up; a session is made per request.
void http_global_init() {}

namespace {

using Clock = std::chrono::steady_clock;

// The functions of the system's winhttp.dll that the client calls, taken
// once, by the first request, and kept for the life of the process.
struct WinHttpFunctions {
  SystemLibrary library;
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
  decltype(&::WinHttpConnect) Connect = nullptr;
  decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&::WinHttpSetOption) SetOption = nullptr;
  decltype(&::WinHttpSetStatusCallback) SetStatusCallback = nullptr;
  decltype(&::WinHttpSendRequest) SendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable = nullptr;
  decltype(&::WinHttpReadData) ReadData = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
};

// Once loaded, by several threads at once if need be. http_get checks the
// library's failure before anything else; every other use follows a
// request that got past that check.
const WinHttpFunctions& winhttp() {
  static const WinHttpFunctions functions = [] {
    WinHttpFunctions f;
    f.library = load_system_library("winhttp.dll");
    // WinHTTP loads these only once it needs them (Wine's: crypt32, and
    // through it bcrypt, and secur32 for every HTTPS request; the others for
    // rarer work), by a delay load that follows the loader's own search,
    // which Wine's at least does not keep to the system folder: a copy beside
    // the program would be taken. Loaded from there first, with what they
    // import, they leave that search nothing to find. One that a system
    // lacks fails to load here and is left to WinHTTP, which then fails or
    // manages as it would have.
    for (const char* name : {"crypt32.dll", "secur32.dll", "oleaut32.dll", "iphlpapi.dll", "dhcpcsvc.dll"}) {
      load_system_library(name);
    }
    take_function(f.library, "WinHttpOpen", f.Open);
    take_function(f.library, "WinHttpSetTimeouts", f.SetTimeouts);
    take_function(f.library, "WinHttpCrackUrl", f.CrackUrl);
    take_function(f.library, "WinHttpConnect", f.Connect);
    take_function(f.library, "WinHttpOpenRequest", f.OpenRequest);
    take_function(f.library, "WinHttpSetOption", f.SetOption);
    take_function(f.library, "WinHttpSetStatusCallback", f.SetStatusCallback);
    take_function(f.library, "WinHttpSendRequest", f.SendRequest);
    take_function(f.library, "WinHttpReceiveResponse", f.ReceiveResponse);
    take_function(f.library, "WinHttpQueryHeaders", f.QueryHeaders);
    take_function(f.library, "WinHttpQueryDataAvailable", f.QueryDataAvailable);
    take_function(f.library, "WinHttpReadData", f.ReadData);
    take_function(f.library, "WinHttpCloseHandle", f.CloseHandle);
    return f;
  }();
  return functions;
}

std::string winhttp_error(const char* step, DWORD error) {
  return std::string(step) + " failed with WinHTTP error " + std::to_string(error);
}

// The most body bytes that one call reads. A read waits until it has all
// that it asked for (Wine's does, and Windows documents the same), and the
// stall rule learns of its bytes only when it ends: a link that slows down
// all of a sudden in the middle of a read is taken for stalled unless this
// much comes within the stall time (273 bytes a second at 30 s). Reads of
// this size download about as fast as larger ones under Wine, where asking
// first before every read would halve the speed.
constexpr std::size_t LANDING_SIZE = READ_PACE_SIZED_MIN;

// What the status callback shares with the thread that reads. WinHTTP runs
// in its asynchronous mode so that a read can stop waiting when its time for
// handing over has come; every call is still made from the reading thread,
// one at a time, and the callback only records how the call ended. A call
// left waiting for data when the response is released may finish later, so
// this, with the buffer that body reads land in, lives until WinHTTP says
// the request handle is closing.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = true;
  DWORD error = ERROR_SUCCESS;
  DWORD count = 0;  // bytes available, or bytes read
  Clock::time_point started;
  Clock::time_point finished;
  std::unique_ptr<std::byte[]> landing;  // LANDING_SIZE bytes, once the body is to be read

  void begin() {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex);
    done = false;
    error = ERROR_SUCCESS;
    count = 0;
    started = now;
  }
  void end(DWORD end_error, DWORD end_count) {
    const Clock::time_point now = Clock::now();
    {
      std::lock_guard lock(mutex);
      done = true;
      error = end_error;
      count = end_count;
      finished = now;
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
    if (h != nullptr) winhttp().CloseHandle(std::exchange(h, nullptr));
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
    if (!winhttp().CrackUrl(wide->c_str(), static_cast<DWORD>(wide->size()), 0, &parts)) {
      return winhttp_error("WinHttpCrackUrl", GetLastError());
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return "not http or https";
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty() || object[0] != L'/') object.insert(0, L"/");
    if (host.empty()) return "the URL names no host";

    connection_ = Handle(winhttp().Connect(session, host.c_str(), parts.nPort, 0));
    if (connection_.h == nullptr) return winhttp_error("WinHttpConnect", GetLastError());
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    request_ = Handle(winhttp().OpenRequest(connection_.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (request_.h == nullptr) return winhttp_error("WinHttpOpenRequest", GetLastError());

    // Redirects are followed by http_get, under the same rules as on every
    // other system.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!winhttp().SetOption(request_.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
      return winhttp_error("setting the redirect policy", GetLastError());
    }
    completion_ = new Completion;
    owns_completion_ = true;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion_);
    if (!winhttp().SetOption(request_.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      return winhttp_error("setting the request's context", GetLastError());
    }
    if (winhttp().SetStatusCallback(request_.h, on_status, CALLBACK_FLAGS, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return winhttp_error("WinHttpSetStatusCallback", GetLastError());
    }
    // From here on the callback frees it, when the handle closes.
    owns_completion_ = false;
    return std::nullopt;
  }

  // Sends the GET and waits for the response's headers. WinHTTP's own
  // time-outs end only a wait that hears nothing for that long, and none
  // bounds a TLS handshake as a whole, so a server that sends a byte now and
  // then would hold either step for as long as it liked. Sending, with the
  // name lookup, the connection and its handshake, is given the connect time
  // twice (WinHTTP's bounds of the lookup and of the connection) and the
  // stall time; the response's head the stall time, in which libcurl too
  // ends a transfer that has brought no body byte. (Wine reads the head
  // while sending already, so there both come under the first bound.)
  std::optional<std::string> send(std::chrono::seconds connect_time, std::chrono::seconds stall_time) {
    static constexpr wchar_t accept_gzip[] = L"Accept-Encoding: gzip\r\n";
    if (auto failed = run(
            "WinHttpSendRequest",
            [&] {
              return winhttp().SendRequest(request_.h, accept_gzip, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA,
                                           0, 0, reinterpret_cast<DWORD_PTR>(completion_));
            },
            2 * connect_time + stall_time)) {
      return failed;
    }
    return run(
        "WinHttpReceiveResponse", [&] { return winhttp().ReceiveResponse(request_.h, nullptr); }, stall_time);
  }

  long status() const {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!winhttp().QueryHeaders(request_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return 0;
    }
    return static_cast<long>(code);
  }

  // A header of the response as UTF-8; nothing when it was not sent.
  std::optional<std::string> header(DWORD which) const {
    DWORD size = 0;
    winhttp().QueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                           WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!winhttp().QueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                                WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    value.resize(bytes / sizeof(wchar_t));
    return utf16_to_utf8(value);
  }

  // Makes room for body reads to land in; called once, before the first.
  void prepare_reads() { completion_->landing = std::make_unique_for_overwrite<std::byte[]>(LANDING_SIZE); }

  // Starts asking how many body bytes have arrived.
  std::optional<std::string> start_query() {
    completion_->begin();
    if (!winhttp().QueryDataAvailable(request_.h, nullptr)) {
      return winhttp_error("WinHttpQueryDataAvailable", GetLastError());
    }
    return std::nullopt;
  }

  // Starts reading `size` body bytes (at most LANDING_SIZE) into the landing
  // buffer; the call may end with fewer, at the end of the body.
  std::optional<std::string> start_read(std::size_t size) {
    completion_->begin();
    if (!winhttp().ReadData(request_.h, completion_->landing.get(), static_cast<DWORD>(size), nullptr)) {
      return winhttp_error("WinHttpReadData", GetLastError());
    }
    return std::nullopt;
  }

  struct Ended {
    DWORD error;
    DWORD count;
    Clock::duration took;
  };

  // Waits for the call in flight until `deadline`; nothing when the deadline
  // came first.
  std::optional<Ended> wait(Clock::time_point deadline) {
    std::unique_lock lock(completion_->mutex);
    if (!completion_->changed.wait_until(lock, deadline, [this] { return completion_->done; })) return std::nullopt;
    return Ended{completion_->error, completion_->count, completion_->finished - completion_->started};
  }

  // The first `count` bytes of the landing buffer, once a read has ended.
  std::span<const std::byte> landed(DWORD count) const { return {completion_->landing.get(), count}; }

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
  }

  // Makes one asynchronous call and waits for its end, for `bound` at most.
  // A call still under way then is ended with the request, when the
  // exchange is closed.
  template <typename Call>
  std::optional<std::string> run(const char* step, Call call, std::chrono::seconds bound) {
    completion_->begin();
    if (!call()) return winhttp_error(step, GetLastError());
    std::unique_lock lock(completion_->mutex);
    if (!completion_->changed.wait_for(lock, bound, [this] { return completion_->done; })) {
      return std::string(step) + " did not end within " + std::to_string(bound.count()) + " s";
    }
    if (completion_->error != ERROR_SUCCESS) return winhttp_error(step, completion_->error);
    return std::nullopt;
  }

  Handle connection_;
  Handle request_;
  Completion* completion_ = nullptr;
  bool owns_completion_ = false;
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
  // The announced length of the body as sent, when it is known.
  std::optional<std::uint64_t> length;
  std::uint64_t received = 0;

  // At most one call for body bytes is in flight; one is started before a
  // read returns, so that the next bytes come while the caller works.
  enum class InFlight { nothing, query, exact_read, sized_read };
  InFlight in_flight = InFlight::nothing;
  std::size_t asked = 0;      // what the read in flight asked for
  std::size_t read_size = 0;  // how much a read asks for; 0: ask first
  Clock::time_point call_started;  // of the call in flight
  // WinHTTP itself ends only a wait that hears nothing for the stall time;
  // a link that trickles in less than a byte a second is given up here.
  StallWatch stall;
  // Body bytes as sent that have landed and not been handed on yet.
  std::span<const std::byte> staged;
  bool ended = false;
  std::string failure;  // once set, every later read fails with it

  explicit Transfer(std::chrono::seconds stall_time) : stall{stall_time} {}
  ~Transfer() { exchange.close(); }

  // Starts the next call for body bytes, for a reader with `room` for them.
  void start(std::size_t room) {
    call_started = Clock::now();
    if (read_size == 0) {
      if (auto failed = exchange.start_query()) {
        failure = *failed;
        return;
      }
      in_flight = InFlight::query;
      return;
    }
    asked = std::min({read_size, room, LANDING_SIZE});
    if (auto failed = exchange.start_read(asked)) {
      failure = *failed;
      return;
    }
    in_flight = InFlight::sized_read;
  }

  // Waits until body bytes have landed in `staged`, or the body has ended or
  // failed, stalled included (true), or `deadline` has come first (false);
  // nothing may be staged. `room`: as for start.
  bool fetch(std::size_t room, std::optional<Clock::time_point> deadline) {
    for (;;) {
      if (in_flight == InFlight::nothing) {
        start(room);
        if (!failure.empty()) return true;
      }
      const Clock::time_point stalls_at = call_started + wait_left(stall);
      const bool hands_over_first = deadline && *deadline < stalls_at;
      const std::optional<Exchange::Ended> call = exchange.wait(hands_over_first ? *deadline : stalls_at);
      if (!call) {
        if (hands_over_first) return false;
        failure = "less than a byte a second came for " + std::to_string(stall.limit.count()) + " s";
        return true;
      }
      const InFlight was = std::exchange(in_flight, InFlight::nothing);
      // A query brings no bytes; the read after it does.
      note_wait(stall, call->took, was == InFlight::query ? 0 : call->count);
      if (call->error != ERROR_SUCCESS) {
        failure = winhttp_error(was == InFlight::query ? "waiting for the body" : "reading the body", call->error);
        return true;
      }
      if (call->count == 0) {
        // The end of the body, also after WinHTTP had promised bytes.
        end_of_body();
        return true;
      }
      if (was == InFlight::query) {
        read_size = next_read_size(0, call->count, call->took, LANDING_SIZE);
        // The bytes are there already: this read ends at once.
        asked = std::min<std::size_t>(call->count, LANDING_SIZE);
        call_started = Clock::now();
        if (auto failed = exchange.start_read(asked)) {
          failure = *failed;
          return true;
        }
        in_flight = InFlight::exact_read;
        continue;
      }
      if (was == InFlight::sized_read) read_size = next_read_size(read_size, call->count, call->took, LANDING_SIZE);
      staged = exchange.landed(call->count);
      received += call->count;
      return true;
    }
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

  while (filled < buffer.size() && t.failure.empty()) {
    if (t.gzip && !t.gzip->needs_input()) {
      auto decoded = t.gzip->decode(buffer.subspan(filled));
      if (auto* broken = std::get_if<std::string>(&decoded)) {
        t.failure = *broken;
        break;
      }
      filled += std::get<std::size_t>(decoded);
      continue;
    }
    if (!t.staged.empty()) {
      if (t.gzip) {
        // The decoder reads them where they landed, and needs input again
        // only once it is through with them.
        t.gzip->give(t.staged);
        t.staged = {};
      } else {
        const std::size_t n = std::min(t.staged.size(), buffer.size() - filled);
        std::memcpy(buffer.data() + filled, t.staged.data(), n);
        t.staged = t.staged.subspan(n);
        filled += n;
      }
      continue;
    }
    if (t.ended || (filled > 0 && Clock::now() >= hand_over)) break;
    const std::size_t room = t.gzip ? LANDING_SIZE : buffer.size() - filled;
    // With nothing yet, the read waits on for its first bytes.
    if (!t.fetch(room, filled > 0 ? std::optional(hand_over) : std::nullopt)) break;
  }

  const bool landing_free = t.staged.empty() && (!t.gzip || t.gzip->needs_input());
  if (t.in_flight == Transfer::InFlight::nothing && landing_free && !t.ended && t.failure.empty()) {
    t.start(t.gzip ? LANDING_SIZE : buffer.size());
  }
  if (filled > 0) return filled;
  if (!t.failure.empty()) return ReadFailed{t.failure};
  return std::size_t{0};
}

namespace {

// A time-out as WinHTTP can take it, in whole milliseconds of an int: from a
// second to a day.
std::chrono::seconds within_limits(std::chrono::seconds timeout) {
  return std::chrono::seconds(std::clamp<std::chrono::seconds::rep>(timeout.count(), 1, 24 * 3600));
}

// A session of its own for one request: the system's proxy settings and TLS
// defaults, and the given time-outs.
std::variant<Handle, std::string> open_session(const HttpOptions& options) {
  // Automatic proxy (Windows 8.1 and later) follows the system's settings;
  // where it is refused, the default proxy type is the nearest.
  Handle session(winhttp().Open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (session.h == nullptr) {
    session = Handle(winhttp().Open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  if (session.h == nullptr) return winhttp_error("WinHttpOpen", GetLastError());
  auto milliseconds = [](std::chrono::seconds s) {
    return static_cast<int>(std::chrono::milliseconds(within_limits(s)).count());
  };
  const int connect = milliseconds(options.connect_timeout);
  const int stall = milliseconds(options.stall_timeout);
  // Name resolution and connection within the connect time; no byte for
  // the stall time, whether sending, waiting for the response or reading
  // the body, ends the transfer. (Too few bytes while reading the body end
  // it too: Transfer::stall.)
  if (!winhttp().SetTimeouts(session.h, connect, connect, stall, stall)) {
    return winhttp_error("WinHttpSetTimeouts", GetLastError());
  }
  DWORD response_wait = static_cast<DWORD>(stall);
  winhttp().SetOption(session.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait, sizeof response_wait);
  return session;
}

bool is_redirect(long status) { return status >= 300 && status < 400; }

}  // namespace

std::variant<HttpResponse, RequestFailed> http_get(const std::string& url, const HttpOptions& options) {
  if (const std::string& missing = winhttp().library.failure; !missing.empty()) return RequestFailed{missing};
  const std::optional<std::string> request_scheme = fetchable_scheme(url);
  if (!request_scheme) return RequestFailed{"not a valid URL"};
  // WinHTTP checks certificates against the system's store only; trusting
  // a list of one's own would need a check of our own, so it is refused
  // rather than taken for more trust than was asked for.
  if (!options.root_certificates_pem.empty()) {
    return RequestFailed{"a list of trusted root certificates of its own is not supported with WinHTTP"};
  }

  const std::chrono::seconds connect_time = within_limits(options.connect_timeout);
  const std::chrono::seconds stall_time = within_limits(options.stall_timeout);
  auto t = std::make_unique<HttpResponse::Transfer>(stall_time);
  auto session = open_session(options);
  if (auto* failed = std::get_if<std::string>(&session)) return RequestFailed{*failed};
  t->session = std::get<Handle>(std::move(session));

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    Exchange exchange;
    if (auto failed = exchange.open(t->session.h, current)) return RequestFailed{*failed};
    if (auto failed = exchange.send(connect_time, stall_time)) return RequestFailed{*failed};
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
  transfer.exchange.prepare_reads();
  return HttpResponse(std::move(t));
}

}  // namespace pelmor
