// The window shell on GLFW with an OpenGL 3 renderer and Dear ImGui. The loop
// is reactive: it sleeps until input, a repaint request or the earliest
// requested deadline, then draws the few frames ImGui needs to settle.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "main/gl_functions.h"
#include "main/repaint_schedule.h"
#include "main/textures_gl.h"
#include "main/window_shell.h"
#include "platform/controller_library.h"

namespace pelmor {

namespace {

// After input ImGui needs a couple of frames to show the new state (hover,
// layout that depends on the previous frame's sizes).
constexpr int FRAMES_AFTER_WAKE = 3;

// A very long requested delay still wakes the loop now and then; it finds the
// deadline not yet due and sleeps again.
constexpr double MAX_SLEEP_SECONDS = 3600.0;

// Shown behind whatever the application draws, e.g. while a resize is under way.
constexpr float CLEAR_COLOUR[4] = {248 / 255.0f, 250 / 255.0f, 252 / 255.0f, 1.0f};

// GLFW reports errors through a callback, possibly from the thread that
// posted an empty event, so the last description is kept under a lock.
std::mutex error_mutex;
std::string last_error;

void on_glfw_error(int /*code*/, const char* description) {
  std::lock_guard lock(error_mutex);
  last_error = description ? description : "";
}

void clear_error() {
  std::lock_guard lock(error_mutex);
  last_error.clear();
}

std::string error_or(const char* fallback) {
  std::lock_guard lock(error_mutex);
  return last_error.empty() ? std::string(fallback) : last_error;
}

float content_scale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return 1.0f;
  float x = 1.0f, y = 1.0f;
  glfwGetMonitorContentScale(monitor, &x, &y);
  const float scale = std::max(x, y);
  return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

int to_pixels(float points, float scale) {
  return std::max(1, static_cast<int>(std::lround(points * scale)));
}

// Everything the shell sets up, torn down in reverse order whatever the exit.
struct Shell {
  bool glfw_ready = false;
  GLFWwindow* window = nullptr;
  bool imgui_ready = false;
  bool glfw_backend_ready = false;
  bool gl_backend_ready = false;
  std::shared_ptr<RepaintSchedule> schedule;
  std::shared_ptr<GlTextureUploader> textures;
  std::unique_ptr<ShellApp> app;

  ~Shell() {
    // The application holds textures, so it goes while the context is alive.
    app.reset();
    if (textures) textures->context_lost();
    // Workers may still hold the repaint target; from now on their requests
    // are dropped instead of reaching a terminated GLFW.
    if (schedule) schedule->close();
    if (gl_backend_ready) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_backend_ready) ImGui_ImplGlfw_Shutdown();
    if (imgui_ready) ImGui::DestroyContext();
    if (window != nullptr) glfwDestroyWindow(window);
    if (glfw_ready) glfwTerminate();
  }
};

void sleep_until_needed(RepaintSchedule& schedule) {
  const auto now = RepaintSchedule::Clock::now();
  const RepaintSchedule::Sleep sleep = schedule.begin_sleep(now);
  if (sleep.now) {
    glfwPollEvents();
    return;
  }
  if (sleep.until) {
    // A millisecond over, so that the wait does not end just short of the
    // deadline and cost a round of frames that serve nothing.
    const double seconds = std::chrono::duration<double>(*sleep.until - now).count() + 0.001;
    glfwWaitEventsTimeout(std::min(seconds, MAX_SLEEP_SECONDS));
  } else {
    glfwWaitEvents();
  }
  schedule.wake_up();
}

void draw_frame(GLFWwindow* window, const GlFunctions& gl, ShellApp& app, const GuiContext& gui) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  app.update(gui);
  ImGui::Render();

  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  gl.Viewport(0, 0, width, height);
  gl.ClearColor(CLEAR_COLOUR[0], CLEAR_COLOUR[1], CLEAR_COLOUR[2], CLEAR_COLOUR[3]);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

}  // namespace

std::optional<std::string> run_native(const std::string& app_name, const WindowOptions& options,
                                      const AppCreator& create) {
  glfwSetErrorCallback(on_glfw_error);
  keep_controller_library_loaded();
  Shell shell;

  clear_error();
  if (glfwInit() != GLFW_TRUE) return error_or("The window system could not be started.");
  shell.glfw_ready = true;

  const float scale = content_scale();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // Without an identifier of the application's own, its name serves as one.
  glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name.c_str());
  // Shown once fully described, so that the window manager finds the minimum
  // size and the icon from the start.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);

  clear_error();
  shell.window = glfwCreateWindow(to_pixels(options.width, scale), to_pixels(options.height, scale),
                                  options.title.c_str(), nullptr, nullptr);
  if (shell.window == nullptr) return error_or("The window could not be created.");

  if (options.min_width > 0 || options.min_height > 0) {
    glfwSetWindowSizeLimits(
        shell.window,
        options.min_width > 0 ? to_pixels(options.min_width, scale) : GLFW_DONT_CARE,
        options.min_height > 0 ? to_pixels(options.min_height, scale) : GLFW_DONT_CARE,
        GLFW_DONT_CARE, GLFW_DONT_CARE);
  }
  const RgbaImage& icon = options.icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.pixels.size() >= std::size_t{4} * icon.width * icon.height) {
    GLFWimage image{static_cast<int>(icon.width), static_cast<int>(icon.height),
                    const_cast<unsigned char*>(icon.pixels.data())};  // GLFW copies it
    glfwSetWindowIcon(shell.window, 1, &image);
  }
  glfwShowWindow(shell.window);

  glfwMakeContextCurrent(shell.window);
  glfwSwapInterval(1);
  const GlFunctions* gl = gl_functions();
  if (gl == nullptr) return error_or("The OpenGL functions could not be found.");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  shell.imgui_ready = true;
  ImGuiIO& io = ImGui::GetIO();
  // Nothing is kept between runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;

  clear_error();
  if (!ImGui_ImplGlfw_InitForOpenGL(shell.window, true)) {
    return error_or("The window could not be connected to the GUI.");
  }
  shell.glfw_backend_ready = true;
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    return error_or("The OpenGL renderer could not be started.");
  }
  shell.gl_backend_ready = true;

  shell.schedule = std::make_shared<RepaintSchedule>([] { glfwPostEmptyEvent(); });
  shell.textures = std::make_shared<GlTextureUploader>(*gl);
  const GuiContext gui(shell.schedule);

  shell.app = create(CreationContext{gui, shell.textures, scale});

  int frames_left = FRAMES_AFTER_WAKE;
  while (glfwWindowShouldClose(shell.window) == GLFW_FALSE) {
    if (frames_left > 0) {
      glfwPollEvents();
    } else {
      sleep_until_needed(*shell.schedule);
      frames_left = FRAMES_AFTER_WAKE;
    }
    if (glfwWindowShouldClose(shell.window) == GLFW_TRUE) break;
    shell.schedule->frame_started(RepaintSchedule::Clock::now());
    if (shell.app) draw_frame(shell.window, *gl, *shell.app, gui);
    --frames_left;
  }
  return std::nullopt;
}

}  // namespace pelmor
