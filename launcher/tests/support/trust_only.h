// Makes the HTTP client trust exactly one test server's certificate, for as
// long as the guard lives.
#pragma once

#include "platform/http_client.h"
#include "support/test_server.h"

namespace pelmor::test {

class TrustOnly {
 public:
  explicit TrustOnly(const TestServer& server) { http_trust_only_for_tests(server.certificate_pem()); }
  ~TrustOnly() { http_trust_only_for_tests(""); }
  TrustOnly(const TrustOnly&) = delete;
  TrustOnly& operator=(const TrustOnly&) = delete;
};

}  // namespace pelmor::test
