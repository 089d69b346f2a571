#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "platform/sha256.h"
#include "platform/system_library.h"

namespace pelmor {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// The functions of the system's bcrypt.dll that the digest calls, taken once
// and kept for the life of the process.
struct BcryptFunctions {
  SystemLibrary library;
  decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
  decltype(&::BCryptCreateHash) CreateHash = nullptr;
  decltype(&::BCryptHashData) HashData = nullptr;
  decltype(&::BCryptDuplicateHash) DuplicateHash = nullptr;
  decltype(&::BCryptFinishHash) FinishHash = nullptr;
  decltype(&::BCryptDestroyHash) DestroyHash = nullptr;
};

// Once loaded, by several threads at once if need be. Its functions may be
// called only once usable_bcrypt() has said that they were all found.
const BcryptFunctions& bcrypt() {
  static const BcryptFunctions functions = [] {
    BcryptFunctions f;
    f.library = load_system_library("bcrypt.dll");
    take_function(f.library, "BCryptOpenAlgorithmProvider", f.OpenAlgorithmProvider);
    take_function(f.library, "BCryptCreateHash", f.CreateHash);
    take_function(f.library, "BCryptHashData", f.HashData);
    take_function(f.library, "BCryptDuplicateHash", f.DuplicateHash);
    take_function(f.library, "BCryptFinishHash", f.FinishHash);
    take_function(f.library, "BCryptDestroyHash", f.DestroyHash);
    return f;
  }();
  return functions;
}

// BCrypt's SHA-256 fails only when it cannot allocate, or when the library
// itself could not be loaded whole, which leaves the digest just as
// impossible to make; both are reported the way any other allocation failure
// is: the attempt that wanted the digest ends with its message.

const BcryptFunctions& usable_bcrypt() {
  const BcryptFunctions& f = bcrypt();
  if (!f.library.failure.empty()) throw std::bad_alloc();
  return f;
}

BCRYPT_ALG_HANDLE algorithm() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    const BcryptFunctions& f = bcrypt();
    if (!f.library.failure.empty() ||
        !BCRYPT_SUCCESS(f.OpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      h = nullptr;
    }
    return h;
  }();
  if (handle == nullptr) throw std::bad_alloc();
  return handle;
}

constexpr ULONG DIGEST_SIZE = 32;

}  // namespace

Sha256::Sha256() : state_(nullptr) {
  const BcryptFunctions& f = usable_bcrypt();
  const BCRYPT_ALG_HANDLE sha256 = algorithm();
  auto state = std::make_unique<State>();
  if (!BCRYPT_SUCCESS(f.CreateHash(sha256, &state->hash, nullptr, 0, nullptr, 0, 0))) throw std::bad_alloc();
  state_ = state.release();
}

Sha256::~Sha256() {
  if (state_ == nullptr) return;
  // A state is made only with the library whole.
  bcrypt().DestroyHash(state_->hash);
  delete state_;
}

Sha256::Sha256(Sha256&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}

void Sha256::update(std::span<const std::byte> data) {
  // BCryptHashData takes at most a ULONG's worth at a time.
  while (!data.empty()) {
    const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(data.data()));
    if (!BCRYPT_SUCCESS(usable_bcrypt().HashData(state_->hash, bytes, static_cast<ULONG>(n), 0))) {
      throw std::bad_alloc();
    }
    data = data.subspan(n);
  }
}

std::string Sha256::hex_digest() const {
  const BcryptFunctions& f = usable_bcrypt();
  // Finish a copy, so that this digest can go on.
  BCRYPT_HASH_HANDLE copy = nullptr;
  unsigned char digest[DIGEST_SIZE];
  bool ok = BCRYPT_SUCCESS(f.DuplicateHash(state_->hash, &copy, nullptr, 0, 0));
  ok = ok && BCRYPT_SUCCESS(f.FinishHash(copy, digest, DIGEST_SIZE, 0));
  if (copy != nullptr) f.DestroyHash(copy);
  if (!ok) throw std::bad_alloc();

  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(DIGEST_SIZE * 2);
  for (unsigned char byte : digest) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace pelmor
