// The window's application state: the worker channel, the three app rows,
// the last feed read and the texts the page shows. UI-free, so that the
// per-frame logic can be exercised without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "install/catalog_entry.h"
#include "install/feed.h"
#include "install/install_job.h"
#include "install/worker_msg.h"
#include "main/textures.h"
#include "platform/gui_context.h"

namespace pelmor {

struct Downloading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Installing {
  friend bool operator==(const Installing&, const Installing&) = default;
};
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};

// What a row is busy with.
using RowState = std::variant<Downloading, Installing, Idle>;

// The one-line message under the rows.
struct Notice {
  std::string text;
  bool is_error = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// One catalogue app as the window knows it.
struct AppRow {
  CatalogEntry entry;
  RowState state = Idle{};
  std::optional<TextureHandle> icon;
  std::optional<std::filesystem::path> installed_path;
  std::optional<std::string> installed_version;  // only when a program file was found
};

using SteadyTime = std::chrono::steady_clock::time_point;

// What the state reaches outside itself. Tests replace these to run without
// the network, threads or the real clock.
struct Services {
  std::function<SteadyTime()> now;
  // Starts one feed check that reports through the sender; must not block.
  std::function<bool(MsgSender, GuiContext)> start_fetch;
  // Starts one install worker with the job; must not block. False when no
  // worker could be started (the system refused a thread).
  std::function<bool(InstallJob)> start_install;
  std::function<void(std::vector<AppRow>&)> find_installed;
};

// The monotonic clock, a detached thread per feed check and per install, and
// the search of this computer's folders.
Services default_services();

struct AppState {
  // Creates the channel and the rows of the catalogue; starts nothing.
  AppState(GuiContext context, Services services);

  MsgSender sender;
  MsgReceiver receiver;
  std::vector<AppRow> rows;
  std::optional<std::string> list_error;
  std::optional<Notice> notice;
  std::optional<std::string> check_message;
  std::optional<SteadyTime> check_started;
  GuiContext context;
  std::optional<Releases> releases;
  bool loaded = false;
  Services services;

 private:
  AppState(std::pair<MsgSender, MsgReceiver> channel, GuiContext context, Services services);
};

}  // namespace pelmor
