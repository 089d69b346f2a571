// The Win32 process layer against a real child program (echo_args.exe,
// built beside this test): exit codes, missing programs, the quoting of
// arguments, the standard streams passed on and no other handle, and
// starting a program that is briefly held open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fs_fixtures.h"
#include "support/eventually.h"
#include "platform/busy_retry.h"
#include "platform/exe_path.h"
#include "platform/files.h"
#include "platform/process.h"

namespace pelmor {
namespace {

using test::eventually;
// What a child does is waited for this long: plenty on a loaded machine.
constexpr std::chrono::seconds WAIT{20};

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

fs::path echo_args() { return current_exe_path()->parent_path() / "echo_args.exe"; }

// The arguments that echo_args wrote, each ended by a NUL byte.
std::vector<std::string> echoed(const fs::path& file) {
  std::vector<std::string> args;
  const std::string bytes = read_file(file);
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(bytes.substr(start, end - start));
  }
  return args;
}

class BusyRetryReset : public ::testing::Test {
 protected:
  ~BusyRetryReset() override { BusyRetryTesting::reset(); }
};

TEST(RunAndWait, GivesTheExitCode) {
  for (int code : {0, 3, 255, 70000}) {
    EXPECT_EQ(run_and_wait({echo_args(), {"exit", std::to_string(code)}}), code);
  }
}

TEST(RunAndWait, NoneForAMissingProgram) {
  TempDir dir;
  EXPECT_EQ(run_and_wait({dir / "missing.exe", {}}), std::nullopt);
  EXPECT_EQ(run_and_wait({"pelmor-no-such-program-9f3a", {}}), std::nullopt);
  test::write_file(dir / "not-a-program.exe", "just text");
  EXPECT_EQ(run_and_wait({dir / "not-a-program.exe", {}}), std::nullopt);
  EXPECT_FALSE(start_detached({dir / "missing.exe", {}}));
}

// The program lies in a folder whose name has spaces and a non-ASCII letter,
// so an unquoted path or one read through the ANSI code page would fail.
TEST(RunAndWait, ArgumentsArriveUnchanged) {
  TempDir dir;
  const fs::path folder = dir / fs::path(u8"Program Files (Jürgen)");
  fs::create_directories(folder);
  const fs::path program = folder / "echo args.exe";
  fs::copy_file(echo_args(), program);
  const fs::path out = dir / "out";

  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "\"quoted\"",
      "say \"hi\" now",
      "back\\slash",
      "trailing\\",
      "trailing space\\ ",
      "ends in two\\\\",
      "\\\\server\\share\\",
      "a\\\"b",
      "a\\\\\"b",
      "tab\there",
      "line\nfeed",
      "*?<>|&^% $HOME;",
      "J\xC3\xBCrgen \xE7\x94\xA8\xE6\x88\xB7 \xF0\x9F\x98\x80",
  };
  std::vector<std::string> command_args = {"out", out.string()};
  command_args.insert(command_args.end(), args.begin(), args.end());
  ASSERT_EQ(run_and_wait({program, command_args}), 0);
  EXPECT_EQ(echoed(out), args);
}

TEST(RunAndWait, ArgumentThatIsNotUtf8IsNotStarted) {
  TempDir dir;
  EXPECT_EQ(run_and_wait({echo_args(), {"out", (dir / "out").string(), "bad \xFF byte"}}),
            std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// A handle this process made inheritable, whose number the child is told.
struct InheritableFile {
  explicit InheritableFile(const fs::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~InheritableFile() { CloseHandle(handle); }
  std::string number() const { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }
  HANDLE handle;
};

TEST(RunAndWait, PassesNoHandleOn) {
  TempDir dir;
  const std::string marker = "pelmor-marker.txt";
  InheritableFile file(dir / marker);
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);

  // The probe does see a handle that is inherited, so its "no" below counts.
  std::wstring line = L"\"" + echo_args().wstring() + L"\" handle " +
                      fs::path(file.number()).wstring() + L" " + fs::path(marker).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(echo_args().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD inherited_code = 0;
  GetExitCodeProcess(info.hProcess, &inherited_code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_EQ(inherited_code, 1u);

  EXPECT_EQ(run_and_wait({echo_args(), {"handle", file.number(), marker}}), 0);
}

// What open_file gives is not inherited even by a child started with
// inheritance on, which is how run_and_wait starts every child now that it
// passes the standard streams.
TEST(OpenFile, NoModeGivesAnInheritableHandle) {
  TempDir dir;
  test::write_file(dir / "pelmor-existing.txt", "x");
  const std::pair<OpenMode, std::string> cases[] = {
      {OpenMode::Read, "pelmor-existing.txt"},
      {OpenMode::ReadHeld, "pelmor-existing.txt"},
      {OpenMode::Write, "pelmor-existing.txt"},
      {OpenMode::CreateNew, "pelmor-new.txt"},
  };
  for (const auto& [mode, name] : cases) {
    SCOPED_TRACE(name);
    std::FILE* file = open_file(dir / name, mode);
    ASSERT_NE(file, nullptr);
    const auto handle = static_cast<std::uintptr_t>(_get_osfhandle(_fileno(file)));
    std::wstring line = L"\"" + echo_args().wstring() + L"\" handle " + std::to_wstring(handle) +
                        L" " + fs::path(name).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(echo_args().c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::fclose(file);
    EXPECT_EQ(code, 0u);
  }
}

// The launcher's standard streams, for the length of a test.
class StandardStreams {
 public:
  StandardStreams(HANDLE in, HANDLE out, HANDLE err)
      : saved_{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
               GetStdHandle(STD_ERROR_HANDLE)} {
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
  }
  ~StandardStreams() {
    SetStdHandle(STD_INPUT_HANDLE, saved_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved_[2]);
  }
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

 private:
  HANDLE saved_[3];
};

// The files are opened the way a parent that redirects the launcher's
// streams would hand them over: not inheritable, so only run_and_wait's own
// passing on can bring them to the child.
TEST(RunAndWait, TheChildUsesTheLaunchersStandardStreams) {
  TempDir dir;
  test::write_file(dir / "in", "from stdin");
  auto open = [](const fs::path& path, DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE in = open(dir / "in", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = open(dir / "out", GENERIC_WRITE, CREATE_NEW);
  HANDLE err = open(dir / "err", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(err, INVALID_HANDLE_VALUE);
  std::optional<int> code;
  {
    StandardStreams streams(in, out, err);
    code = run_and_wait({echo_args(), {"relay"}});
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(dir / "out"), "from stdin");
  EXPECT_EQ(read_file(dir / "err"), "to stderr");
}

// A launcher started from the desktop has no standard streams at all.
TEST(RunAndWait, StartsWithoutStandardStreams) {
  std::optional<int> code;
  {
    StandardStreams streams(nullptr, nullptr, nullptr);
    code = run_and_wait({echo_args(), {"exit", "4"}});
  }
  EXPECT_EQ(code, 4);
}

TEST(StartDetached, ReturnsWhileTheProgramRuns) {
  TempDir dir;
  const fs::path gate = dir / "gate", done = dir / "done";
  ASSERT_TRUE(start_detached({echo_args(), {"gate", gate.string(), done.string()}}));
  EXPECT_FALSE(fs::exists(done));
  test::write_file(gate, "");
  EXPECT_TRUE(eventually(WAIT, [&] { return fs::exists(done); }));
}

using StartRetry = BusyRetryReset;

// ERROR_VIRUS_INFECTED, which mingw-w64's headers lack: a quarantined file,
// which no wait mends.
constexpr unsigned long VIRUS_INFECTED = 225;

// A virus scanner holding a just-written installer shows as a sharing
// violation; another error is final at once.
TEST_F(StartRetry, SharingViolationIsRetriedOtherErrorsAreNot) {
  BusyRetryTesting::inject(ERROR_SHARING_VIOLATION, 3);
  EXPECT_EQ(run_and_wait({echo_args(), {"exit", "7"}}), 7);
  EXPECT_EQ(BusyRetryTesting::injected_left(), 0u);

  BusyRetryTesting::inject(VIRUS_INFECTED, 3);
  EXPECT_EQ(run_and_wait({echo_args(), {"exit", "7"}}), std::nullopt);
  EXPECT_EQ(BusyRetryTesting::injected_left(), 2u);
}

TEST_F(StartRetry, ProgramHeldOpenStartsOnceReleased) {
  TempDir dir;
  const fs::path program = dir / "fresh.exe";
  fs::copy_file(echo_args(), program);
  HANDLE held = CreateFileW(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CloseHandle(held);
  });
  EXPECT_EQ(run_and_wait({program, {"exit", "5"}}), 5);
  release.join();
}

}  // namespace
}  // namespace pelmor
