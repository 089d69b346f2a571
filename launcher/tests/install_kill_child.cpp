// Runs one install attempt (Windows program kind) and exits; the kill test
// ends it with SIGKILL at chosen moments.
//   install_kill_child <url> <size> <sha256> <version>
#include <cstdlib>
#include <string>

#include "main/install_worker.h"
#include "platform/http_client.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  pelmor::http_global_init();
  auto [sender, receiver] = pelmor::make_channel<pelmor::WorkerMsg>();
  pelmor::InstallJob job{sender,
                         pelmor::File{argv[1], std::strtoull(argv[2], nullptr, 10), argv[3]},
                         argv[4],
                         pelmor::CatalogEntry{"pdf", "Pelmor Folvo", "pelmor-folvo", "", false},
                         pelmor::GuiContext{},
                         1,
                         pelmor::Platform::Windows};
  pelmor::download_and_install(std::move(job));
  return 0;
}
