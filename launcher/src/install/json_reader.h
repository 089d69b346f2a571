// A small streaming JSON reader (no document tree) that record readers drive
// value by value. Its error descriptions and positions are the ones users see
// in the window, so they are fixed: see ReadError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor {

// A read error: a description and the place where reading stopped. `line`
// counts from 1; `column` counts the bytes of that line taken in so far (0
// before its first byte). An error that has no place yet has line 0.
struct ReadError {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{description} at line {line} column {column}", or the description alone
  // for an error without a place.
  std::string text() const;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

class JsonReader {
 public:
  // The deepest nesting of arrays and objects that the record readers open.
  // A skipped value is not counted: it may nest as deep as the text goes.
  static constexpr int DEPTH_LIMIT = 128;

  explicit JsonReader(std::string_view text);

  // What starts at the next non-whitespace byte; the whitespace is taken in.
  enum class Kind { End, Null, True, False, Number, String, Object, Array, Other };
  Kind peek_kind();

  // Result of stepping to the next member of an object or element of an array.
  enum class Next { Item, End, Error };

  // Objects. begin_object takes the '{' that peek_kind reported. next_key
  // reads the next key (valid until the next string is read) or reports the
  // closing brace, which is left for end_object; `first` starts true for each
  // object. colon takes the ':' after a key.
  bool begin_object();
  Next next_key(bool& first, std::string_view& key);
  bool colon();
  bool end_object();

  // Arrays, in the same manner: next_element leaves the reader before the
  // element, or reports the closing bracket.
  bool begin_array();
  Next next_element(bool& first);
  bool end_array();

  // After a record reader failed inside an object or array: takes in the
  // whitespace and the closing brace or bracket when it comes next, as the
  // normal end would, so that an error without a place gets the right one.
  void close_after_error(char closing);

  // Values. `expected` names what the caller wanted, for the type error.
  // A string is valid until the next string is read.
  bool read_string(std::string_view& out, std::string_view expected);
  bool read_u64(std::uint64_t& out, std::string_view expected);
  // Takes a null (the next value is known to start with 'n').
  bool read_null();
  // Skips one well-formed value of any kind and depth. Its strings are
  // checked against the grammar only; their escapes are not resolved.
  bool skip_value();
  // Reads the value that stands where `expected` was wanted and fails with
  // "invalid type: {found}, expected {expected}", or with the syntax error
  // that reading it meets. Always returns false.
  bool invalid_type(std::string_view expected);
  // Only whitespace may follow the document.
  bool end_document();

  // Errors. The first error is kept; later ones are ignored.
  bool failed() const { return failed_; }
  const ReadError& error() const { return error_; }
  // An error of a record (missing field, duplicate field, length): it gets
  // its place from fix_position.
  bool fail_unplaced(std::string description);
  // Gives an error without a place the place of the last byte taken in.
  void fix_position();

 private:
  bool fail_here(std::string_view description);     // at the last byte taken in
  bool fail_at_peek(std::string_view description);  // including the next byte
  void place(ReadError& e, std::size_t index) const;
  void skip_whitespace();
  Next step(bool& first, char closing, std::string_view eof, std::string_view expected);
  bool enter(char open);
  void leave() { ++depth_left_; }
  bool parse_ident(std::string_view rest);
  // Strings: the opening quote is taken already.
  bool parse_string(std::string_view& out);
  // Checks the grammar of a string that is not read: the escape letters,
  // four hex digits after \u, no raw control characters.
  bool skip_string();
  bool parse_escape(std::string& out);
  bool parse_hex4(std::uint16_t& out);
  // Numbers: `*p_` is '-' or a digit.
  struct Number {
    enum Type { Unsigned, Negative, Float } type;
    std::uint64_t u = 0;
    double f = 0;
    std::string_view literal;
  };
  bool parse_number(Number& out);
  bool skip_number();
  bool scan_number(std::string_view& literal, bool& integral);
  // A value that is no array or object; `*p_` is its first byte.
  bool skip_scalar();

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_left_ = DEPTH_LIMIT;
  bool failed_ = false;
  ReadError error_;
  std::string scratch_;
  // The brackets that skip_value has open, innermost last: true for '['.
  std::vector<bool> open_;
};

}  // namespace pelmor
