// What every HTTP client of the launcher decides the same way, whatever
// library carries the bytes: which redirects are followed and where they
// lead, and how a body becomes text. No library headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmor {

// A request follows at most this many redirects; one more fails it.
inline constexpr int HTTP_MAX_REDIRECTS = 10;

// True when `text` begins with `prefix`, ASCII letters compared without case;
// `prefix` is given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix);

// The scheme of an absolute http or https URL, in lower case, when `url` is
// one that a client may fetch: the scheme, "://", a host, and nothing that
// is a blank or a control character. Nothing for anything else.
std::optional<std::string> fetchable_scheme(std::string_view url);

// Whether a request that began with `request_scheme` may follow a redirect to
// `target_scheme` (both lower case): only to http or https, and what began
// over TLS stays on TLS, so that nobody on the network can answer in the
// server's place.
bool redirect_allowed(std::string_view request_scheme, std::string_view target_scheme);

// The absolute URL that a Location header's `reference` names, taken
// relative to `base` (an absolute URL), as browsers resolve it. Bytes that
// may not stand in a URL (blanks, controls, non-ASCII) are percent-encoded;
// the fragment is dropped, since it is never sent.
std::string resolve_location(std::string_view base, std::string_view reference);

}  // namespace pelmor
