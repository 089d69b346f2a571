// The launcher's entry point: describes its one window to the shell and runs
// the shell's event loop until the window is closed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "embedded/WINDOW_ICON_PNG.h"
#include "main/app_factory.h"
#include "main/window_shell.h"
#include "platform/http_client.h"
#include "platform/library_search.h"
#include "platform/png_decoder.h"

int main() {
  // Before anything loads a library: the program may well be started from
  // a folder where anyone could have put a DLL named like a system one.
  pelmor::load_libraries_from_system_folder_only();

  // The HTTP client's global set-up is not thread-safe: once, here, before
  // the first feed check starts its thread.
  pelmor::http_global_init();

  pelmor::WindowOptions options;
  options.title = "Pelmor Launcher";
  options.width = 560;
  options.height = 520;
  options.min_width = 420;
  options.min_height = 440;
  options.icon = pelmor::decode_png(WINDOW_ICON_PNG);

  const std::optional<std::string> error = pelmor::run_native(
      "Pelmor Launcher", options,
      [](const pelmor::CreationContext& context) { return pelmor::make_app(context); });
  if (error) {
    std::fputs(("Error: " + *error + "\n").c_str(), stderr);
    return EXIT_FAILURE;
  }
  // Workers may still be mid-download. Running the libraries' exit-time
  // clean-up (TLS, HTTP client) under their feet could crash the process
  // after a clean close, so the process ends here, at once.
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}
