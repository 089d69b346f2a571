// The process-wide HTTP set-up for test programs: call from the test's own
// thread (a fixture's SetUp) before any request.
#pragma once

#include <mutex>

#include "platform/http_client.h"

namespace pelmor::test {

inline void init_http_once() {
  static std::once_flag once;
  std::call_once(once, [] { http_global_init(); });
}

}  // namespace pelmor::test
