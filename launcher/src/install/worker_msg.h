// The messages that the worker threads send to the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "install/channel.h"
#include "install/feed.h"
#include "install/user_message.h"

namespace pelmor {

// The version that an install put in place.
struct InstalledVersion {
  std::string version;
  friend bool operator==(const InstalledVersion&, const InstalledVersion&) = default;
};

struct WorkerMsg {
  // The result of one feed check.
  struct Releases {
    std::variant<pelmor::Releases, UserMessage> result;
  };
  // After every read of a download that gave bytes.
  struct Progress {
    std::size_t index = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  // The download matched; the install steps run.
  struct Installing {
    std::size_t index = 0;
  };
  // The last message of every install attempt.
  struct Finished {
    std::size_t index = 0;
    std::variant<InstalledVersion, UserMessage> outcome;
  };

  std::variant<Releases, Progress, Installing, Finished> value;
};

using MsgSender = Sender<WorkerMsg>;
using MsgReceiver = Receiver<WorkerMsg>;

}  // namespace pelmor
