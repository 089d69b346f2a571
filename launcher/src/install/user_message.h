// A finished sentence for the user, carried unchanged from where a step failed
// to the window. Steps that can fail return std::variant<Value, UserMessage>.
#pragma once

#include <string>

namespace pelmor {

struct UserMessage {
  std::string text;
  friend bool operator==(const UserMessage&, const UserMessage&) = default;
};

}  // namespace pelmor
