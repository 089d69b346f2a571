// One of two launcher processes at work at once, for two_launchers_test.cpp:
//   two_launchers_child record <folder> <prefix> <count> <ready> <gate>
//       creates <ready>, waits (20 s at most) until <gate> exists, then
//       records <prefix>0 ... <prefix><count - 1> in <folder>'s
//       installed.json one by one, each with its number as the version
//   two_launchers_child install <url> <size> <sha256> <version>
//       runs one install attempt of Pelmor Folvo, a Windows program; exits 0
//       when it was installed, else 1 with the message on standard output
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "install/installed.h"
#include "main/install_worker.h"
#include "platform/http_client.h"
#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;

int record(const fs::path& folder, const std::string& prefix, int count, const fs::path& ready,
           const fs::path& gate) {
  std::ofstream(ready).put('\n');
  for (int i = 0; i < 2000 && !fs::exists(gate); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fs::exists(gate)) return 3;
  for (int i = 0; i < count; ++i) pelmor::record_installed(folder, prefix + std::to_string(i), std::to_string(i));
  return 0;
}

int install(const std::string& url, std::uint64_t size, const std::string& sha256, const std::string& version) {
  pelmor::http_global_init();
  auto [sender, receiver] = pelmor::make_channel<pelmor::WorkerMsg>();
  pelmor::download_and_install(pelmor::InstallJob{sender,
                                                  pelmor::File{url, size, sha256},
                                                  version,
                                                  pelmor::CatalogEntry{"pdf", "Pelmor Folvo", "pelmor-folvo", "", false},
                                                  pelmor::GuiContext{},
                                                  0,
                                                  pelmor::Platform::Windows});
  std::optional<pelmor::WorkerMsg> msg;
  while (receiver.try_recv(msg) == pelmor::RecvStatus::Message) {
    if (auto* finished = std::get_if<pelmor::WorkerMsg::Finished>(&msg->value)) {
      if (std::holds_alternative<pelmor::InstalledVersion>(finished->outcome)) return 0;
      std::printf("%s\n", std::get<pelmor::UserMessage>(finished->outcome).text.c_str());
      return 1;
    }
  }
  std::printf("no Finished message\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "record" && argc == 7) {
    return record(pelmor::path_from_utf8(argv[2]), argv[3], std::atoi(argv[4]), pelmor::path_from_utf8(argv[5]),
                  pelmor::path_from_utf8(argv[6]));
  }
  if (mode == "install" && argc == 6) return install(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4], argv[5]);
  std::fprintf(stderr, "usage: two_launchers_child record|install ...\n");
  return 2;
}
