/*
 * Decides which URLs the launcher may fetch and which redirects it may follow, resolves a
 * redirect's Location against the request URL, and reads a response body as bounded UTF-8 text. A
 * private splitter breaks a reference into scheme, authority, path and query, dropping any
 * fragment. Both the fetch check and the Location resolver build on that splitter, and the
 * resolver also uses the dot-segment remover and the percent encoder. The body reader calls the
 * response's own read and content_type.
 */
#include "platform/http_rules.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <variant>

#include "platform/http_client.h"
#include "platform/utf8.h"

namespace pelmor {

namespace {

// ASCII-only, so bytes outside A to Z, including UTF-8 bytes, pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The five parts of a URL reference; a part that is absent is nothing, which
// differs from empty ("?" alone is an empty query).
struct UrlParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

// A scheme is taken only when the text before the first ':' starts with a letter and holds only
// scheme characters, so "a/b:c" has none. The scheme is lowercased.
UrlParts split(std::string_view ref) {
  UrlParts parts;
  if (const auto hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
  const auto colon = ref.find(':');
  if (colon != std::string_view::npos && colon > 0 && is_alpha(ref[0]) &&
      std::all_of(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    std::string scheme(ref.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
    parts.scheme = std::move(scheme);
    ref.remove_prefix(colon + 1);
  }
  if (ref.starts_with("//")) {
    ref.remove_prefix(2);
    // The authority runs to the first '/' or '?', or to the end of the reference when there is
    // neither.
    const auto end = std::min(ref.find_first_of("/?"), ref.size());
    parts.authority = std::string(ref.substr(0, end));
    ref.remove_prefix(end);
  }
  if (const auto question = ref.find('?'); question != std::string_view::npos) {
    parts.query = std::string(ref.substr(question + 1));
    ref = ref.substr(0, question);
  }
  parts.path = std::string(ref);
  return parts;
}

// "." and ".." segments taken out of a path, as a browser does.
std::string remove_dot_segments(std::string_view in) {
  // Trace of "/a/b/../c": out becomes "/a", then "/a/b", then "/../c" leaves in as "/c" and cuts
  // out back to "/a", giving "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const auto last = out.rfind('/');
      // A ".." above the root just empties out, so "/../x" yields "/x".
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from index 1 keeps a leading '/' with its segment.
      const auto next = in.find('/', 1);
      const auto segment = in.substr(0, next);
      out += segment;
      in.remove_prefix(segment.size());
    }
  }
  return out;
}

std::string percent_encode_unsafe(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Space, control bytes, DEL and every non-ASCII byte are encoded, so a UTF-8 byte 0xC3 becomes
    // "%C3". Existing '%' signs stay as they are.
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only text is lowered, so callers must pass prefix in lowercase.
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> fetchable_scheme(std::string_view url) {
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // Any space, control byte or DEL anywhere in the URL rejects it before splitting.
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  const UrlParts parts = split(url);
  if (!parts.scheme || (*parts.scheme != "http" && *parts.scheme != "https")) return std::nullopt;
  if (!parts.authority) return std::nullopt;
  // The host is what stands between any user information and the port.
  std::string_view host(*parts.authority);
  // The last '@' ends the user information, so an '@' inside a password cannot be mistaken for the
  // host.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) {
    // A bracketed host needs a closing ']' and more than "[]". Its port is not cut off here.
    if (host.find(']') == std::string_view::npos || host.size() < 3) return std::nullopt;
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  // The scheme returned is the lowercased one from the splitter.
  return parts.scheme;
}

bool redirect_allowed(std::string_view request_scheme, std::string_view target_scheme) {
  // An https target is allowed from either scheme, while http is allowed only from http, so https
  // never drops to http.
  if (target_scheme == "https") return true;
  return target_scheme == "http" && request_scheme == "http";
}

std::string resolve_location(std::string_view base_url, std::string_view reference) {
  const std::string encoded = percent_encode_unsafe(reference);
  // The reference is encoded before splitting, so its spaces and non-ASCII bytes reach the result
  // as escapes.
  const UrlParts ref = split(encoded);
  const UrlParts base = split(base_url);
  UrlParts target;
  if (ref.scheme) {
    target = ref;
    target.path = remove_dot_segments(ref.path);
  } else {
    target.scheme = base.scheme;
    if (ref.authority) {
      target.authority = ref.authority;
      target.path = remove_dot_segments(ref.path);
      target.query = ref.query;
    } else {
      target.authority = base.authority;
      if (ref.path.empty()) {
        target.path = base.path;
        // An empty reference path keeps the base path, and keeps the base query unless the
        // reference has one.
        target.query = ref.query ? ref.query : base.query;
      } else {
        if (ref.path.starts_with('/')) {
          target.path = remove_dot_segments(ref.path);
        } else if (base.authority && base.path.empty()) {
          target.path = remove_dot_segments("/" + ref.path);
        } else {
          const auto last = base.path.rfind('/');
          const std::string merged =
              (last == std::string::npos ? std::string() : base.path.substr(0, last + 1)) + ref.path;
          target.path = remove_dot_segments(merged);
        }
        target.query = ref.query;
      }
    }
  }
  std::string out;
  if (target.scheme) out += *target.scheme + ":";
  if (target.authority) out += "//" + *target.authority;
  out += target.path;
  if (target.query) out += "?" + *target.query;
  return out;
}

std::variant<std::string, ReadFailed> HttpResponse::read_text(std::size_t limit) {
  constexpr std::size_t step = 64 * 1024;
  std::string body;
  for (;;) {
    // Ask for one byte beyond the limit, so that a longer body shows itself.
    std::size_t want = step;
    if (limit < std::numeric_limits<std::size_t>::max()) {
      // With limit 10 the first request is 11 bytes, so an 11-byte body is caught. The maximum
      // limit skips this step to avoid overflow in limit + 1.
      want = std::min(step, limit + 1 - body.size());
    }
    const std::size_t old_size = body.size();
    body.resize(old_size + want);
    auto got = read(std::span(reinterpret_cast<std::byte*>(body.data() + old_size), want));
    if (auto* failed = std::get_if<ReadFailed>(&got)) return std::move(*failed);
    const std::size_t n = std::get<std::size_t>(got);
    body.resize(old_size + n);
    // A zero-byte read is taken as the end of the body.
    if (n == 0) break;
    if (body.size() > limit) return ReadFailed{"the body is longer than the limit"};
  }
  // Media types are case-insensitive: "Text/Plain" is text too.
  if (starts_with_nocase(content_type(), "text/")) {
    // Text bodies have invalid sequences replaced rather than rejected, while other types must
    // already be valid UTF-8.
    replace_invalid_utf8(body);
  } else if (!is_valid_utf8(body)) {
    return ReadFailed{"the body is not valid UTF-8"};
  }
  return body;
}

}  // namespace pelmor
