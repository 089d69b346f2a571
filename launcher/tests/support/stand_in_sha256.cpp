/*
 * Replaces the real SHA-256 with a fixed digest. set_stand_in_digest stores the behaviour and
 * resets an update counter, both under one mutex shared by every Sha256 object. Each update copies
 * the behaviour, takes the next count, and throws on the chosen one before it reads the data.
 */
#include "support/stand_in_sha256.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/sha256.h"

namespace pelmor::test {
namespace {

std::mutex mutex;
StandInDigest behaviour;
int updates = 0;

}  // namespace

void set_stand_in_digest(StandInDigest b) {
  std::lock_guard lock(mutex);
  behaviour = b;
  updates = 0;
}

}  // namespace pelmor::test

namespace pelmor {

struct Sha256::State {};  // nothing to keep: the digest is fixed

Sha256::Sha256() : state_(nullptr) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept : state_(other.state_) {}
Sha256& Sha256::operator=(Sha256&&) noexcept { return *this; }

void Sha256::update(std::span<const std::byte> data) {
  test::StandInDigest b;
  int update = 0;
  {
    std::lock_guard lock(test::mutex);
    b = test::behaviour;
    update = ++test::updates;
  }
  if (b.throw_on_update == update) throw std::bad_alloc();
  unsigned sum = 0;
  for (std::byte x : data) sum += static_cast<unsigned>(x);
  static std::atomic<unsigned> sink;
  // Adding the sum to an atomic keeps the reads of every byte from being optimised away.
  sink += sum;
}

std::string Sha256::hex_digest() const { return test::STAND_IN_DIGEST; }

}  // namespace pelmor
