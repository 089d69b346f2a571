#include "support/test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <vector>

namespace pelmor::test {

// Each byte depends only on its own offset, so any range of a body can be produced or checked
// without the bytes before it.
std::byte pattern_byte(std::uint64_t offset) {
  std::uint64_t x = offset + 0x9E3779B97F4A7C15ull;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return static_cast<std::byte>(x & 0xFF);
}

void fill_pattern(std::uint64_t offset, std::span<std::byte> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern_byte(offset + i);
}

std::string pattern_text(std::size_t size) {
  std::string text(size, '\0');
  // Starting at offset 0 makes this text equal to the first `size` bytes of every generated body.
  fill_pattern(0, std::as_writable_bytes(std::span(text)));
  return text;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of a zlib
  // wrapper.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives room for the whole stream, so a single deflate call with Z_FINISH can
  // complete it; the string is then cut to total_out.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // deflateEnd runs before the check, so the stream is also freed when deflate failed.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

struct CertificateAndKey {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  // Holding both pointers here frees them whether make_self_signed throws partway or returns
  // normally.
  ~CertificateAndKey() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

// A P-256 key and a certificate for 127.0.0.1 that it signs itself. Clients
// match an IP address against the subject's alternative names.
void make_self_signed(CertificateAndKey& out) {
  out.key = EVP_EC_gen("P-256");
  out.certificate = X509_new();
  if (out.key == nullptr || out.certificate == nullptr) throw std::runtime_error("OpenSSL allocation failed");
  X509* cert = out.certificate;
  // The version field counts from zero, so 2 makes a v3 certificate, the version that carries
  // extensions such as the alternative name.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The certificate is valid from an hour ago to a day ahead, so a small clock difference does not
  // make it not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, out.key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject itself, and the certificate is signed with its own key below.
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  for (const char* value : {"IP:127.0.0.1"}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, value);
    if (extension == nullptr) throw std::runtime_error("the certificate's alternative name was refused");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(cert, out.key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
}

std::string to_pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, certificate) != 1) {
    BIO_free(bio);
    throw std::runtime_error("the certificate could not be written");
  }
  char* data = nullptr;
  // The data points into the BIO's own buffer, so it is copied into a string before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string regex_escape(const std::string& text) {
  // Every regex metacharacter is escaped so that a route matches its path literally; the dot in
  // "/a.zip" then matches only a dot.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

TestServer::TestServer(Scheme scheme) : scheme_(scheme) {
  if (scheme_ == Scheme::HttpsSelfSigned) {
    CertificateAndKey made;
    make_self_signed(made);
    certificate_pem_ = to_pem(made.certificate);
    // The server takes its own references.
    server_ = std::make_unique<httplib::SSLServer>(made.certificate, made.key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
  drop_empty_content_type();
}

TestServer::TestServer(const std::string& certificate_file, const std::string& key_file, std::string host)
    : scheme_(Scheme::HttpsSelfSigned), host_(std::move(host)) {
  std::ifstream in(certificate_file, std::ios::binary);
  certificate_pem_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  server_ = std::make_unique<httplib::SSLServer>(certificate_file.c_str(), key_file.c_str());
  // An unreadable certificate file leaves the PEM empty, which counts as a failed setup just like
  // an invalid server.
  if (certificate_pem_.empty() || !server_->is_valid()) {
    throw std::runtime_error("the test server could not be set up with " + certificate_file);
  }
  drop_empty_content_type();
}

// An empty Content-Type stands for none: drop the header that the server
// would otherwise send.
void TestServer::drop_empty_content_type() {
  // This runs after each route's handler, so it also sees the empty type that provide passes for a
  // body with no Content-Type.
  server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    auto it = res.headers.find("Content-Type");
    if (it != res.headers.end() && it->second.empty()) res.headers.erase(it);
  });
}

TestServer::~TestServer() {
  // thread_ is joinable only after start(). A server that never started is simply destroyed; a
  // started one is stopped first so that listen_after_bind returns and the join can finish.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

TestServer& TestServer::route(const std::string& path, Handler handler) {
  // The path is captured unescaped, so hits() is looked up with the same string that was passed
  // here.
  server_->Get(regex_escape(path), [this, path, handler = std::move(handler)](const httplib::Request& req,
                                                                              httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      ++hits_[path];
    }
    handler(req, res);
  });
  return *this;
}

void TestServer::start() {
  // bind_to_any_port chooses a free port; a value of zero or below means binding failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so wait for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The check repeats every millisecond for up to 10 s.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the test server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string TestServer::url(const std::string& path) const {
  const char* scheme = scheme_ == Scheme::Http ? "http" : "https";
  return std::string(scheme) + "://" + host_ + ":" + std::to_string(port_) + path;
}

std::size_t TestServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

namespace {

// Each provider call writes at most this much; generated bodies use it as their largest piece.
constexpr std::size_t PIECE = 64 * 1024;

// Sends `body` through a content provider: the server compresses plain
// bodies of text types on its own, never provided ones.
void provide(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& content_type) {
  // An empty body is set directly rather than through a provider of zero bytes.
  if (body->empty()) {
    res.set_content("", content_type);
    return;
  }
  res.set_content_provider(body->size(), content_type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // Each call writes from the offset reached so far. For a 150 KiB
                             // body, calls at offsets 0, 64 KiB and 128 KiB write 64, 64 and 22
                             // KiB.
                             return sink.write(body->data() + offset, std::min(length, PIECE));
                           });
}

}  // namespace

Handler serve_body(std::string body, std::string content_type) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, content_type](const httplib::Request&, httplib::Response& res) {
    provide(res, shared, content_type);
  };
}

Handler serve_status(int status, std::string body, std::string content_type) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [status, shared, content_type](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    provide(res, shared, content_type);
  };
}

Handler serve_redirect(std::string location, int status) {
  return [location, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  };
}

Handler serve_generated(std::uint64_t size, Framing framing, std::string content_type) {
  return [size, framing, content_type](const httplib::Request&, httplib::Response& res) {
    auto piece = [size](std::size_t offset, httplib::DataSink& sink) {
      // The piece is cut at `size`. The Content-Length provider is only called below it, and the
      // chunked one checks before calling.
      std::vector<std::byte> buffer(std::min<std::uint64_t>(PIECE, size - offset));
      fill_pattern(offset, buffer);
      return sink.write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    };
    if (framing == Framing::ContentLength) {
      res.set_content_provider(size, content_type,
                               [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return piece(offset, sink);
                               });
    } else {
      // Chunked framing announces no length, so the end is signalled by done() once the offset
      // reaches `size`.
      res.set_chunked_content_provider(content_type, [size, piece](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
          sink.done();
          return true;
        }
        return piece(offset, sink);
      });
    }
  };
}

Handler serve_cut_short(std::uint64_t announced, std::uint64_t sent) {
  return [announced, sent](const httplib::Request&, httplib::Response& res) {
    // The full `announced` length is promised but only the first `sent` bytes are written. With
    // announced 1000 and sent 600, the client gets 600 bytes and then the close.
    res.set_content_provider(announced, "application/octet-stream",
                             [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Giving up makes the server close the connection.
                               if (offset >= sent) return false;
                               std::vector<std::byte> buffer(std::min<std::uint64_t>(PIECE, sent - offset));
                               fill_pattern(offset, buffer);
                               return sink.write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
                             });
  };
}

Handler serve_trickled(std::uint64_t size, std::size_t piece, std::chrono::milliseconds pause,
                       std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  return [size, piece, pause, sent](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [piece, pause, sent, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first piece goes out at once; the pause comes before each
                               // later piece.
                               if (offset > 0) std::this_thread::sleep_for(pause);
                               std::vector<std::byte> buffer(std::min<std::uint64_t>(piece, size - offset));
                               fill_pattern(offset, buffer);
                               if (!sink.write(reinterpret_cast<const char*>(buffer.data()), buffer.size())) {
                                 return false;
                               }
                               *sent += buffer.size();
                               return true;
                             });
  };
}

Handler serve_in_pieces(std::string body, std::size_t piece, std::chrono::milliseconds pause) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, piece, pause](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared, piece, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) std::this_thread::sleep_for(pause);
                               const std::size_t n = std::min(piece, shared->size() - offset);
                               return sink.write(shared->data() + offset, n);
                             });
  };
}

Handler serve_slowing_down(std::uint64_t fast, std::uint64_t size, std::size_t piece,
                           std::chrono::milliseconds pause) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::uint64_t length = 0;
                               // The first `fast` bytes go in 64 KiB pieces without pause, and
                               // each later piece of size `piece` comes after a pause. With fast
                               // 100 KiB, size 110 KiB and piece 4 KiB, the calls write 64 and 36
                               // KiB at once, then 4, 4 and 2 KiB a pause apart.
                               if (offset < fast) {
                                 length = std::min<std::uint64_t>(PIECE, fast - offset);
                               } else {
                                 std::this_thread::sleep_for(pause);
                                 length = std::min<std::uint64_t>(piece, size - offset);
                               }
                               std::vector<std::byte> buffer(length);
                               fill_pattern(offset, buffer);
                               return sink.write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
                             });
  };
}

Silence::Silence() : state_(std::make_shared<State>()) {}

Silence::~Silence() { release(); }

// Setting the flag wakes every callback stalled in a handler made by after(); the destructor calls
// this so that no response stays blocked.
void Silence::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->released_changed.notify_all();
}

Handler Silence::after(std::uint64_t announced, std::uint64_t sent) {
  return [state = state_, announced, sent](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(announced, "application/octet-stream",
                             [state, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= sent) {
                                 std::unique_lock lock(state->mutex);
                                 // Once `sent` bytes have gone out, the callback holds the
                                 // connection open without sending until release(), then gives up
                                 // so that the server closes it.
                                 state->released_changed.wait(lock, [&] { return state->released; });
                                 return false;  // closes the connection
                               }
                               std::vector<std::byte> buffer(std::min<std::uint64_t>(PIECE, sent - offset));
                               fill_pattern(offset, buffer);
                               return sink.write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
                             });
  };
}

Handler serve_gzip(std::string body, std::string content_type) {
  // The body is compressed once, when the handler is made. Each request then sends the same bytes,
  // labelled gzip, through provide, whose provider the server does not compress again.
  auto shared = std::make_shared<const std::string>(gzip(body));
  return [shared, content_type](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    provide(res, shared, content_type);
  };
}

}  // namespace pelmor::test
