#include "install/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "install/json_writer.h"

namespace pelmor {
namespace {

// These are the bytes the string scanners must stop at: every control byte below 0x20, the quote
// and the backslash. Bytes from 0x80 up pass, so multi-byte UTF-8 characters are copied or skipped
// whole without being looked at.
constexpr std::array<bool, 256> make_string_stops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr std::array<bool, 256> STRING_STOPS = make_string_stops();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any byte that is not a hex digit, which parse_hex4 turns into an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point. parse_escape never passes a surrogate, and a pair gives at most
// 0x10FFFF. For example, U+00E9 takes the two-byte branch: 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Shortest text that reads back as `d`, always with a fraction or exponent
// so that it reads as a floating point number: "1000.0", "0.0001", "-0.0",
// and from 1e16 up or below 1e-5 in exponent form ("1.8446744073709552e19").
std::string format_double(double d) {
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly, in the form
  // "1e+03" for 1000.
  auto sci = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  auto e = s.find('e');
  if (e == std::string::npos) return s;  // inf or nan: not from a feed
  // stoi reads a signed exponent such as "+03" as 3, or "-06" as -6.
  int exponent = std::stoi(s.substr(e + 1));
  // Zero is checked apart so that it always takes the fixed branch, where 0 gives "0.0".
  if (d != 0 && (exponent >= 16 || exponent < -5)) {
    // Keeps the text up to and including the e, then adds the exponent without sign or leading
    // zeros: "1.8446744073709552e+19" becomes "1.8446744073709552e19", and 1e-6 becomes "1e-6".
    return s.substr(0, e + 1) + std::to_string(exponent);
  }
  auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  s.assign(buf, fixed.ptr);
  // A whole value has no point in fixed form: 1000 gives "1000", which becomes "1000.0", while
  // 1e-5 stays "0.00001".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// How many characters of a string or number from the feed a message names:
// enough to recognise the value, while the message stays short however long
// the value is (the window draws the whole message).
constexpr std::size_t NAMED_CHARACTERS = 64;

// The first NAMED_CHARACTERS characters of UTF-8 `s`, then "…" when it was
// longer. The cut falls between characters, never inside one.
std::string named_prefix(std::string_view s) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool starts_character = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    // Character starts are the bytes that are not UTF-8 continuation bytes (10xxxxxx). The old
    // count is compared, so the cut comes at the 65th start: 65 ASCII bytes give the first 64 and
    // an ellipsis, while exactly 64 come back whole.
    if (starts_character && characters++ == NAMED_CHARACTERS) {
      return std::string(s.substr(0, i)) + "\xE2\x80\xA6";  // U+2026 …
    }
  }
  return std::string(s);
}

// The string as the value found in a type error: as JSON writes it, cut
// before it is escaped so that no escape is split.
std::string quote_for_message(std::string_view s) {
  std::string out;
  append_json_string(out, named_prefix(s));
  return out;
}

}  // namespace

std::string ReadError::text() const {
  if (line == 0) return description;
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The reader keeps pointers into `text`, and the views it hands out may point there too, so the
// text must outlive both.
JsonReader::JsonReader(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

// ---- errors ---------------------------------------------------------------

void JsonReader::place(ReadError& e, std::size_t index) const {
  std::string_view taken(begin_, index);
  e.line = 1 + static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\n'));
  auto last_newline = taken.rfind('\n');
  e.column = last_newline == std::string_view::npos ? index : index - last_newline - 1;
}

// Used once the offending byte has been taken in, so p_ is just past it and the column is that
// byte's own. The false return lets callers write return fail_here(...).
bool JsonReader::fail_here(std::string_view description) {
  if (failed_) return false;
  failed_ = true;
  error_.description = description;
  place(error_, static_cast<std::size_t>(p_ - begin_));
  return false;
}

// Used while the offending byte is still unread. The place is one past it, so the column matches
// fail_here's for the same byte. At the end of the text the place is clamped to the end, so the
// column never passes the text's size.
bool JsonReader::fail_at_peek(std::string_view description) {
  if (failed_) return false;
  failed_ = true;
  error_.description = description;
  place(error_, static_cast<std::size_t>(std::min(p_ + 1, end_) - begin_));
  return false;
}

// For errors found only after a value was read, such as a missing field or a number of the wrong
// sign. The caller later gives it a place with fix_position.
bool JsonReader::fail_unplaced(std::string description) {
  if (failed_) return false;
  failed_ = true;
  error_.description = std::move(description);
  error_.line = 0;
  error_.column = 0;
  return false;
}

void JsonReader::fix_position() {
  // An error that already has a place keeps it, so the innermost place wins when nested records
  // each call this.
  if (failed_ && error_.line == 0) place(error_, static_cast<std::size_t>(p_ - begin_));
}

// ---- structure ------------------------------------------------------------

void JsonReader::skip_whitespace() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
}

JsonReader::Kind JsonReader::peek_kind() {
  // Looks at one byte without taking it in. An n, t or f only suggests a literal, which is checked
  // when it is read, and a byte that starts no value gives Other.
  skip_whitespace();
  if (p_ == end_) return Kind::End;
  switch (*p_) {
    case 'n': return Kind::Null;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case '"': return Kind::String;
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '-': return Kind::Number;
    default: return is_digit(*p_) ? Kind::Number : Kind::Other;
  }
}

bool JsonReader::enter(char open) {
  (void)open;
  // Callers have seen the bracket through peek_kind, and it is taken in here unchecked. The
  // nesting budget is spent first and given back when it runs out, and the error then falls on the
  // bracket.
  if (--depth_left_ == 0) {
    ++depth_left_;
    return fail_at_peek("recursion limit exceeded");
  }
  ++p_;
  return true;
}

bool JsonReader::begin_object() { return enter('{'); }
bool JsonReader::begin_array() { return enter('['); }

// Steps over the comma between two items of an object or array. Item leaves
// the reader before the next item, End before the closing character.
JsonReader::Next JsonReader::step(bool& first, char closing, std::string_view eof,
                                  std::string_view expected) {
  // The first item has no comma before it, and every later one needs one. For "[1,]" the comma is
  // taken and the bracket after it is a trailing comma. For "[1 2]" the 2 fails. For "[]", End
  // comes at once.
  skip_whitespace();
  // The comma operator records the error, then returns Error.
  if (p_ == end_) return fail_at_peek(eof), Next::Error;
  char c = *p_;
  // End leaves the closing byte for end_object, end_array or skip_value to take.
  if (c == closing) return Next::End;
  if (c == ',' && !first) {
    ++p_;
    skip_whitespace();
    if (p_ == end_) return fail_at_peek("EOF while parsing a value"), Next::Error;
  } else if (first) {
    first = false;
  } else {
    return fail_at_peek(expected), Next::Error;
  }
  if (*p_ == closing) return fail_at_peek("trailing comma"), Next::Error;
  return Next::Item;
}

// Keys are resolved like any read string, so an escaped key equals its plain spelling. The view
// may point into scratch_, and it lasts only until the next escaped string is read.
JsonReader::Next JsonReader::next_key(bool& first, std::string_view& key) {
  Next n = step(first, '}', "EOF while parsing an object", "expected `,` or `}`");
  if (n != Next::Item) return n;
  if (*p_ != '"') return fail_at_peek("key must be a string"), Next::Error;
  ++p_;
  return parse_string(key) ? Next::Item : Next::Error;
}

bool JsonReader::colon() {
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing an object");
  if (*p_ != ':') return fail_at_peek("expected `:`");
  ++p_;
  return true;
}

bool JsonReader::end_object() {
  // leave() runs before any check, whatever the outcome. After next_key gives End the next byte is
  // the brace; the other branches name what follows when reading stopped early.
  leave();
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing an object");
  if (*p_ == '}') {
    ++p_;
    return true;
  }
  if (*p_ == ',') return fail_at_peek("trailing comma");
  return fail_at_peek("trailing characters");
}

JsonReader::Next JsonReader::next_element(bool& first) {
  return step(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

bool JsonReader::end_array() {
  // read_elements stops after a fixed count of fields, so a longer array is caught here. For a
  // File, "[u, 1, h, x]" fails with trailing characters at x, and "[u, 1, h,]" with a trailing
  // comma.
  leave();
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing a list");
  if (*p_ == ']') {
    ++p_;
    return true;
  }
  if (*p_ == ',') {
    ++p_;
    skip_whitespace();
    if (p_ < end_ && *p_ == ']') return fail_at_peek("trailing comma");
    return fail_at_peek("trailing characters");
  }
  return fail_at_peek("trailing characters");
}

// Taking the closing byte moves the stop past the record, where fix_position then puts an unplaced
// error. For {"url":"a"}, a missing field is placed at column 11, its closing brace.
void JsonReader::close_after_error(char closing) {
  leave();
  skip_whitespace();
  if (p_ < end_ && *p_ == closing) ++p_;
}

bool JsonReader::end_document() {
  skip_whitespace();
  if (p_ != end_) return fail_at_peek("trailing characters");
  return true;
}

// ---- literals -------------------------------------------------------------

bool JsonReader::parse_ident(std::string_view rest) {
  // The caller has already taken in the first letter. Each byte is taken before it is compared, so
  // a mismatch is placed on itself: "nulx" fails with expected ident on the x, and "nul" at the
  // end fails as EOF.
  for (char want : rest) {
    if (p_ == end_) return fail_here("EOF while parsing a value");
    if (*p_++ != want) return fail_here("expected ident");
  }
  return true;
}

bool JsonReader::read_null() {
  ++p_;
  return parse_ident("ull");
}

// ---- strings --------------------------------------------------------------

bool JsonReader::parse_hex4(std::uint16_t& out) {
  // With fewer than four bytes left the reader first moves to the end. The error then falls at the
  // end of the text, even when one of the bytes present is not a hex digit.
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail_here("EOF while parsing a string");
  }
  unsigned n = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(*p_++);
    // The bad digit is taken in first, so the error falls on it.
    if (v < 0) return fail_here("invalid escape");
    n = (n << 4) | static_cast<unsigned>(v);
  }
  out = static_cast<std::uint16_t>(n);
  return true;
}

// The backslash is taken in. Appends the character to `out`.
bool JsonReader::parse_escape(std::string& out) {
  if (p_ == end_) return fail_here("EOF while parsing a string");
  // The letter after the backslash is taken in before the switch, so an unknown one is placed on
  // itself.
  switch (*p_++) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint16_t n1 = 0;
  if (!parse_hex4(n1)) return false;
  // A trailing surrogate with no leading one before it is refused.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (p_ == end_) return fail_here("EOF while parsing a string");
  if (*p_++ != '\\') return fail_here("unexpected end of hex escape");
  if (p_ == end_) return fail_here("EOF while parsing a string");
  if (*p_++ != 'u') return fail_here("unexpected end of hex escape");
  std::uint16_t n2 = 0;
  if (!parse_hex4(n2)) return false;
  // A leading surrogate followed by anything but a trailing one is refused.
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  append_utf8(out, cp);
  return true;
}

bool JsonReader::parse_string(std::string_view& out) {
  // Without escapes, the result is a view into the text itself. At the first backslash scratch_ is
  // cleared, and it then gathers each plain run and each decoded escape. The result views
  // scratch_, which the next escaped string overwrites.
  const char* start = p_;
  bool escaped = false;
  for (;;) {
    while (p_ < end_ && !STRING_STOPS[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a string");
    char c = *p_;
    if (c == '"') {
      if (escaped) {
        scratch_.append(start, p_);
        out = scratch_;
      } else {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      }
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      // The plain run before the backslash goes in first, to keep the order.
      scratch_.append(start, p_);
      ++p_;
      if (!parse_escape(scratch_)) return false;
      start = p_;
      continue;
    }
    ++p_;
    // The control byte has just been taken in, so the error is placed on it.
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool JsonReader::skip_string() {
  for (;;) {
    while (p_ < end_ && !STRING_STOPS[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a string");
    char c = *p_++;
    if (c == '"') return true;
    if (c == '\\') {
      if (p_ == end_) return fail_here("EOF while parsing a string");
      switch (*p_++) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          continue;
        case 'u': {
          // Surrogates pair up only when a string is resolved into text; the
          // grammar takes any four hex digits.
          std::uint16_t unit = 0;
          if (!parse_hex4(unit)) return false;
          continue;
        }
        default:
          return fail_here("invalid escape");
      }
    }
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool JsonReader::read_string(std::string_view& out, std::string_view expected) {
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing a value");
  // A value of any other kind is read whole and named in a type error, such as invalid type: null,
  // expected a string.
  if (*p_ != '"') return invalid_type(expected);
  ++p_;
  return parse_string(out);
}

// ---- numbers --------------------------------------------------------------

// A number that stops after its sign, point or exponent is malformed wherever
// it stops, at the end of the text as before any other character.
bool JsonReader::scan_number(std::string_view& literal, bool& integral) {
  // Callers have made sure p_ is on a minus or a digit. Only the number's own bytes are taken;
  // what follows, such as the abc of 12abc, is left for the caller to reject.
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ == end_) return fail_here("invalid number");
  char c = *p_++;
  if (c == '0') {
    // A leading zero may not be followed by a digit, so for 01 the error falls on the 1.
    if (p_ < end_ && is_digit(*p_)) return fail_at_peek("invalid number");
  } else if (is_digit(c)) {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    return fail_here("invalid number");
  }
  // integral stays true only with neither fraction nor exponent, so 1.0 and 1e0 both count as
  // floating point.
  integral = true;
  if (p_ < end_ && *p_ == '.') {
    integral = false;
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail_at_peek("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_here("invalid number");
    if (!is_digit(*p_++)) return fail_here("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  literal = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

bool JsonReader::skip_number() {
  std::string_view literal;
  bool integral = false;
  return scan_number(literal, integral);
}

bool JsonReader::parse_number(Number& out) {
  // There are three outcomes. Unsigned sets `u`. Negative keeps only the literal and never
  // converts it, so a negative of any length reads. Float sets `f`.
  bool integral = false;
  if (!scan_number(out.literal, integral)) return false;
  const char* first = out.literal.data();
  const char* last = first + out.literal.size();
  bool negative = *first == '-';
  if (integral && !negative) {
    // from_chars fails on a value above 18446744073709551615, which then goes on as a float:
    // 18446744073709551616 reads as 1.8446744073709552e19.
    auto res = std::from_chars(first, last, out.u);
    if (res.ec == std::errc{}) {
      out.type = Number::Unsigned;
      return true;
    }
  } else if (integral && out.literal != "-0") {
    out.type = Number::Negative;
    return true;
  }
  // A fraction, an exponent, "-0", or a whole number above the u64 range.
  out.type = Number::Float;
  auto res = std::from_chars(first, last, out.f);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow alike; only overflow is an
    // error (a tiny value reads as zero). Overflow needs a positive decimal
    // exponent: count the digits before the point and add the exponent.
    std::string_view digits = out.literal.substr(negative ? 1 : 0);
    auto point = digits.find_first_of(".eE");
    std::string_view whole = digits.substr(0, point);
    // The digits before the point set the magnitude. 1e400 has one digit, plus 400, giving 401 and
    // an out-of-range error.
    long long magnitude = whole == "0" ? 0 : static_cast<long long>(whole.size());
    if (whole == "0") {
      // 0.000ddd: the leading zeros of the fraction lower the magnitude.
      auto frac = point != std::string_view::npos && digits[point] == '.'
                      ? digits.substr(point + 1, digits.find_first_of("eE", point) - point - 1)
                      : std::string_view{};
      auto nz = frac.find_first_not_of('0');
      // An all-zero fraction gets a far-negative magnitude. For 0.0001e-400, the three zeros give
      // -3, then -403, so the value reads as zero.
      magnitude = nz == std::string_view::npos ? -100000 : -static_cast<long long>(nz);
    }
    auto e = digits.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view exp = digits.substr(e + 1);
      bool exp_negative = !exp.empty() && exp[0] == '-';
      if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
      long long value = 0;
      for (char ch : exp) {
        // Clamping at a million keeps a long run of exponent digits from overflowing, while
        // staying far beyond the double range.
        value = std::min<long long>(value * 10 + (ch - '0'), 1000000);
      }
      magnitude += exp_negative ? -value : value;
    }
    // A magnitude of zero or less means the value is below one, so out_of_range can only have been
    // underflow, which reads as zero with the literal's sign.
    if (magnitude > 0) return fail_here("number out of range");
    out.f = negative ? -0.0 : 0.0;
  }
  return true;
}

bool JsonReader::read_u64(std::uint64_t& out, std::string_view expected) {
  // Only a non-negative whole number within u64 gives a value. A negative or fractional one is
  // read whole, and fix_position then places the error just past it: -5 gives invalid value:
  // integer `-5`, expected u64, at the column of the 5.
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing a value");
  if (*p_ != '-' && !is_digit(*p_)) return invalid_type(expected);
  Number n{};
  if (!parse_number(n)) return false;
  switch (n.type) {
    case Number::Unsigned:
      out = n.u;
      return true;
    case Number::Negative:
      fail_unplaced("invalid value: integer `" + named_prefix(n.literal) + "`, expected " +
                    std::string(expected));
      break;
    case Number::Float:
      fail_unplaced("invalid type: floating point `" + format_double(n.f) + "`, expected " +
                    std::string(expected));
      break;
  }
  fix_position();
  return false;
}

// ---- values of no interest -------------------------------------------------

bool JsonReader::invalid_type(std::string_view expected) {
  // A scalar is read whole, so a malformed one fails with its own syntax error instead. Otherwise
  // the type error is placed at its last byte. An array or object is not entered: only its bracket
  // is looked at, and the error is placed before it.
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing a value");
  std::string found;
  switch (*p_) {
    case 'n':
      ++p_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++p_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++p_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++p_;
      std::string_view s;
      if (!parse_string(s)) return false;
      found = "string " + quote_for_message(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (*p_ != '-' && !is_digit(*p_)) return fail_at_peek("expected value");
      Number n{};
      if (!parse_number(n)) return false;
      if (n.type == Number::Float) {
        found = "floating point `" + format_double(n.f) + "`";
      } else {
        // Integers are named by their literal, cut to 64 characters.
        found = "integer `" + named_prefix(n.literal) + "`";
      }
    }
  }
  fail_unplaced("invalid type: " + found + ", expected " + std::string(expected));
  fix_position();
  return false;
}

bool JsonReader::skip_scalar() {
  switch (*p_) {
    case 'n': ++p_; return parse_ident("ull");
    case 't': ++p_; return parse_ident("rue");
    case 'f': ++p_; return parse_ident("alse");
    case '"': ++p_; return skip_string();
    default:
      if (*p_ == '-' || is_digit(*p_)) return skip_number();
      return fail_at_peek("expected value");
  }
}

// A skipped value may nest as deep as the text allows, so the brackets it has
// open are kept on the heap, one bit each, not on the call stack. The errors
// are those of reading the same value item by item.
bool JsonReader::skip_value() {
  // Unlike begin_object and begin_array, skipping spends no nesting budget.
  skip_whitespace();
  if (p_ == end_) return fail_at_peek("EOF while parsing a value");
  if (*p_ != '[' && *p_ != '{') return skip_scalar();
  // open_ is reused across calls. Each bit is true for an array and false for an object.
  open_.clear();
  for (;;) {
    // `*p_` opens an array or object.
    open_.push_back(*p_ == '[');
    ++p_;
    bool first = true;
    for (;;) {
      bool in_array = open_.back();
      // For [{"a":[1]}] the bits go true, false, true. The 1 is skipped as a scalar, and each
      // closing byte pops one bit until the stack is empty.
      Next n = in_array ? step(first, ']', "EOF while parsing a list", "expected `,` or `]`")
                        : step(first, '}', "EOF while parsing an object", "expected `,` or `}`");
      if (n == Next::Error) return false;
      if (n == Next::End) {
        // step left the closing byte, and taking it here finishes that array or object.
        ++p_;
        open_.pop_back();
        if (open_.empty()) return true;
        first = false;  // the value just closed was an item of the one around it
        continue;
      }
      if (!in_array) {
        if (*p_ != '"') return fail_at_peek("key must be a string");
        ++p_;
        // An object's key is only checked, never resolved, and then its colon is taken.
        if (!skip_string() || !colon()) return false;
        skip_whitespace();
        // The end is checked before the next byte is looked at.
        if (p_ == end_) return fail_at_peek("EOF while parsing a value");
      }
      if (*p_ == '[' || *p_ == '{') break;  // opened by the outer loop
      if (!skip_scalar()) return false;
    }
  }
}

}  // namespace pelmor
