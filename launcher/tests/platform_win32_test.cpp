// The Win32 files of the platform layer, under Wine: the environment, the
// program's own path, UTF-16 text, opening files, the file replace with its
// retry, renaming and removing files, the work folder's access list,
// keeping the controller library, and the digest without its library.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fs_fixtures.h"
#include "platform/busy_retry.h"
#include "platform/controller_library.h"
#include "platform/env.h"
#include "platform/exe_path.h"
#include "platform/file_moves.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "platform/utf16.h"
#include "platform/utf8.h"
#include "support/eventually.h"
#include "support/wine_dll_overrides_win32.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

const std::string NON_ASCII = "J\xC3\xBCrgen \xE7\x94\xA8\xE6\x88\xB7 \xF0\x9F\x98\x80";

fs::path echo_args() { return current_exe_path()->parent_path() / "echo_args.exe"; }

// Another program's try at renaming `from` (a folder too) to `to`, as one
// would to put something of its own at its name: 0 when it was refused as in
// use, 1 when it went through.
std::optional<int> other_program_moves(const fs::path& from, const fs::path& to) {
  return run_and_wait({echo_args(), {"move", path_to_utf8(from), path_to_utf8(to)}});
}

TEST(GetEnv, UnsetEmptyAndNonAscii) {
  ScopedEnv env;
  env.unset("PELMOR_TEST_VAR");
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), std::nullopt);
  env.set("PELMOR_TEST_VAR", "");
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), "");
  env.set("PELMOR_TEST_VAR", NON_ASCII);
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), NON_ASCII);
  // Longer than any first guess at a buffer, within Windows' 32,767.
  const std::string long_value(30'000, 'x');
  env.set("PELMOR_TEST_VAR", long_value);
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), long_value);
}

// Windows lets a value hold half a surrogate pair; the feed check must see
// it as not valid Unicode rather than as some other address.
TEST(GetEnv, LoneSurrogateIsNotValidUtf8) {
  ScopedEnv env;
  env.unset("PELMOR_TEST_VAR");
  ASSERT_TRUE(SetEnvironmentVariableW(L"PELMOR_TEST_VAR", L"https://a\xD800.example/"));
  const auto value = get_env("PELMOR_TEST_VAR");
  ASSERT_TRUE(value);
  EXPECT_FALSE(is_valid_utf8(*value));
  EXPECT_EQ(value->substr(0, 9), "https://a");
}

// A folder's path is taken as Windows holds it: nothing is lost on the way
// through UTF-8, not even half a surrogate pair.
TEST(GetEnvPath, KeepsTheValueExactly) {
  ScopedEnv env;
  env.unset("PELMOR_TEST_VAR");
  EXPECT_EQ(get_env_path("PELMOR_TEST_VAR"), std::nullopt);
  env.set("PELMOR_TEST_VAR", "");
  EXPECT_EQ(get_env_path("PELMOR_TEST_VAR"), fs::path());
  env.set("PELMOR_TEST_VAR", "C:\\Users\\" + NON_ASCII);
  EXPECT_EQ(get_env_path("PELMOR_TEST_VAR")->native(),
            L"C:\\Users\\J\u00FCrgen \u7528\u6237 \U0001F600");
  ASSERT_TRUE(SetEnvironmentVariableW(L"PELMOR_TEST_VAR", L"C:\\a\xD800" L"b"));
  EXPECT_EQ(get_env_path("PELMOR_TEST_VAR")->native(), L"C:\\a\xD800" L"b");
}

// The work folder is made in the system temporary folder, which the C++
// library reads from TMP; a profile folder with non-ASCII letters must come
// through whole.
TEST(TempDirectoryPath, TakesANonAsciiTmpWhole) {
  TempDir dir;
  const fs::path tmp = dir / fs::path(u8"J\u00FCrgen \u7528\u6237");
  fs::create_directories(tmp);
  ScopedEnv env;
  env.set("TMP", path_to_utf8(tmp));
  env.set("TEMP", path_to_utf8(tmp));
  std::error_code ec;
  const fs::path got = fs::temp_directory_path(ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.native(), (tmp / "").native()) << path_to_utf8(got);  // with its closing backslash
}

TEST(Utf16, ConvertsBothWaysAndRefusesBadUtf8) {
  EXPECT_EQ(utf8_to_utf16(NON_ASCII), L"J\u00FCrgen \u7528\u6237 \U0001F600");
  EXPECT_EQ(utf16_to_utf8(L"J\u00FCrgen \u7528\u6237 \U0001F600"), NON_ASCII);
  EXPECT_EQ(utf8_to_utf16(""), L"");
  EXPECT_EQ(utf8_to_utf16("bad \xFF"), std::nullopt);
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), std::nullopt);  // a surrogate in UTF-8
  // A low surrogate alone, and a high one at the very end.
  EXPECT_FALSE(is_valid_utf8(utf16_to_utf8(L"a\xDC00z")));
  EXPECT_FALSE(is_valid_utf8(utf16_to_utf8(L"a\xD800")));
}

TEST(CurrentExePath, IsThisTestProgram) {
  const auto path = current_exe_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "platform_tests.exe");
  EXPECT_TRUE(fs::is_regular_file(*path));
}

class FileReplace : public ::testing::Test {
 protected:
  ~FileReplace() override { BusyRetryTesting::reset(); }
  TempDir dir_;
  const fs::path target_ = dir_ / fs::path(u8"J\u00FCrgen") / "installed.json";
};

TEST_F(FileReplace, ReplacesAndLeavesNoTemporaryFile) {
  write_file(target_, "old");
  ASSERT_TRUE(replace_file(target_, "new content"));
  EXPECT_EQ(read_file(target_), "new content");
  ASSERT_TRUE(replace_file(dir_ / "fresh", ""));
  EXPECT_EQ(read_file(dir_ / "fresh"), "");
  EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
  EXPECT_FALSE(replace_file(dir_ / "no such folder" / "file", "x"));
}

// A reader that opened the record without FILE_SHARE_DELETE blocks the
// rename (access denied) until it lets go.
TEST_F(FileReplace, TargetHeldOpenIsReplacedOnceReleased) {
  write_file(target_, "old");
  HANDLE reader = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread release([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseHandle(reader);
  });
  EXPECT_TRUE(replace_file(target_, "new"));
  release.join();
  EXPECT_EQ(read_file(target_), "new");
  EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
}

TEST_F(FileReplace, BusyErrorsAreRetriedOthersAreNot) {
  struct Case {
    const char* what;
    unsigned long error;
    unsigned injected;
    bool replaced;
    unsigned left;
  } cases[] = {
      {"access denied", ERROR_ACCESS_DENIED, 3, true, 0},
      {"sharing violation", ERROR_SHARING_VIOLATION, 3, true, 0},
      {"lock violation", ERROR_LOCK_VIOLATION, 3, true, 0},
      {"disk full: not retried", ERROR_DISK_FULL, 3, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target_, "old");
    BusyRetryTesting::inject(c.error, c.injected);
    EXPECT_EQ(replace_file(target_, "new"), c.replaced);
    EXPECT_EQ(BusyRetryTesting::injected_left(), c.left);
    EXPECT_EQ(read_file(target_), c.replaced ? "new" : "old");
    EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
  }
}

TEST_F(FileReplace, GivesUpAfterItsBound) {
  write_file(target_, "old");
  BusyRetryTesting::set_budget(std::chrono::milliseconds(300));
  BusyRetryTesting::inject(ERROR_SHARING_VIOLATION, 1'000'000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(replace_file(target_, "new"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_GT(BusyRetryTesting::injected_left(), 0u);
  EXPECT_EQ(read_file(target_), "old");
  EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
}

TEST(BusyRetry, DefaultBoundIsAboutTenSeconds) {
  unsigned attempts = 0;
  const auto start = std::chrono::steady_clock::now();
  const unsigned long result = retry_while_busy([&] {
    ++attempts;
    return static_cast<unsigned long>(ERROR_SHARING_VIOLATION);
  });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(60));
  // Backed off: not a busy loop (that would be millions of tries), yet more
  // than a couple of tries. Generous, as a loaded machine's sleeps vary.
  EXPECT_GT(attempts, 5u);
  EXPECT_LT(attempts, 200u);
}

class OpenFile : public ::testing::Test {
 protected:
  ~OpenFile() override { BusyRetryTesting::reset(); }
  TempDir dir_;
  const fs::path file_ = dir_ / fs::path(u8"\u7528\u6237") / "installed.json";
};

TEST_F(OpenFile, ModesCreateEmptyAndRefuseWhatIsThere) {
  write_file(file_, "old");
  std::FILE* read = open_file(file_, OpenMode::Read);
  ASSERT_NE(read, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, read), 3u);
  std::fclose(read);

  EXPECT_EQ(open_file(file_, OpenMode::CreateNew), nullptr);
  std::FILE* write = open_file(file_, OpenMode::Write);
  ASSERT_NE(write, nullptr);
  std::fputs("a\nb", write);  // binary: no CR added
  std::fclose(write);
  EXPECT_EQ(read_file(file_), "a\nb");

  std::FILE* fresh = open_file(file_.parent_path() / "new", OpenMode::CreateNew);
  ASSERT_NE(fresh, nullptr);
  std::fclose(fresh);
  EXPECT_EQ(read_file(file_.parent_path() / "new"), "");
  EXPECT_EQ(open_file(dir_ / "missing", OpenMode::Read), nullptr);
}

// A reader holding the record keeps reading what it opened while the
// replace waits for it (Windows refuses to rename over an open file, shared
// for deleting or not), and the replace goes through once it lets go.
TEST_F(OpenFile, AReaderDelaysTheReplaceOnlyWhileItHoldsTheFile) {
  write_file(file_, "old");
  std::FILE* reader = open_file(file_, OpenMode::Read);
  ASSERT_NE(reader, nullptr);
  std::thread release([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buffer[8] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, reader);
    std::fclose(reader);
    EXPECT_EQ(std::string(buffer, n), "old");
  });
  EXPECT_TRUE(replace_file(file_, "new"));
  release.join();
  EXPECT_EQ(read_file(file_), "new");
}

TEST_F(OpenFile, AReadOpenWaitsOutABusyFileButNotAFolder) {
  write_file(file_, "x");
  BusyRetryTesting::inject(ERROR_SHARING_VIOLATION, 2);
  std::FILE* read = open_file(file_, OpenMode::Read);
  EXPECT_NE(read, nullptr);
  if (read != nullptr) std::fclose(read);
  EXPECT_EQ(BusyRetryTesting::injected_left(), 0u);

  // A folder gives access denied, the same error as a busy file, but waiting
  // would not change it: far less than the 10 s bound.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(open_file(dir_.path(), OpenMode::Read), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A held read is refused while anyone has the file open for writing (what
// it holds could still change), and waits for that writer for a while.
TEST_F(OpenFile, AHeldReadIsRefusedWhileTheFileIsOpenForWriting) {
  write_file(file_, "x");
  HANDLE writer = CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  BusyRetryTesting::set_budget(std::chrono::milliseconds(300));
  EXPECT_EQ(open_file(file_, OpenMode::ReadHeld), nullptr);
  std::FILE* plain = open_file(file_, OpenMode::Read);
  EXPECT_NE(plain, nullptr) << "a plain read shares writing";
  if (plain != nullptr) std::fclose(plain);

  std::thread release([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(writer);
  });
  BusyRetryTesting::reset();
  std::FILE* held = open_file(file_, OpenMode::ReadHeld);
  release.join();
  ASSERT_NE(held, nullptr) << "once the writer let go";
  std::fclose(held);
}

TEST(CreatePrivateFolder, MakesOnlyANewFolder) {
  TempDir dir;
  const fs::path work = dir / fs::path(u8"pelmor-launcher-J\u00FCrgen");
  EXPECT_TRUE(create_private_folder(work));
  EXPECT_TRUE(fs::is_directory(work));
  EXPECT_FALSE(create_private_folder(work)) << "an existing folder is not taken over";
  EXPECT_FALSE(create_private_folder(dir / "missing" / "work"));
}

// The user's own SID, as SDDL writes it.
std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"<no token>";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring text = L"<no user>";
  LPWSTR sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

// The access list of `path`, read back from the file system, as SDDL.
std::wstring access_list(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  LPWSTR text = nullptr;
  std::wstring sddl = L"<not convertible>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

// Who the entries of an SDDL access list name: the last field of each.
std::vector<std::wstring> trustees(const std::wstring& sddl) {
  std::vector<std::wstring> names;
  for (std::size_t open = sddl.find(L'('); open != std::wstring::npos; open = sddl.find(L'(', open + 1)) {
    const std::size_t close = sddl.find(L')', open);
    const std::size_t last = sddl.rfind(L';', close);
    names.push_back(sddl.substr(last + 1, close - last - 1));
  }
  return names;
}

// %TEMP% may be a folder that lets everyone in, with entries that its new
// folders inherit; the work folder must take none of them, and neither may
// what is made inside it.
//
// Wine 8 keeps no access lists: it derives one from the Unix mode bits when
// asked (a list that is set becomes a chmod), so a protected flag is lost and
// nothing is inherited; a new file shows the umask's read access for
// Everyone. There the folder's own list is what can be checked (mode 0700
// reads back as the user and the system only); where the file system keeps
// the lists as set, the inheritance is checked too.
TEST(CreatePrivateFolder, LetsOnlyTheUserTheSystemAndAdministratorsIn) {
  TempDir dir;
  const fs::path shared = dir / "shared temp";
  fs::create_directory(shared);
  const std::wstring user = current_user_sid();
  const std::wstring open_to_all = L"D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;" + user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(open_to_all.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(shared.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring parent = access_list(shared);
  ASSERT_NE(parent.find(L";;;WD)"), std::wstring::npos) << path_to_utf8(parent);
  const bool lists_kept = parent.rfind(L"D:P", 0) == 0;
  RecordProperty("parent", path_to_utf8(parent));

  const fs::path work = shared / "pelmor-launcher-folvo";
  ASSERT_TRUE(create_private_folder(work));
  std::FILE* download = open_file(work / "Folvo Setup.exe", OpenMode::Write);
  ASSERT_NE(download, nullptr);
  std::fclose(download);
  fs::create_directory(work / "unpacked");

  const std::wstring folder = access_list(work);
  RecordProperty("work_folder", path_to_utf8(folder));
  std::vector<std::wstring> named = trustees(folder);
  EXPECT_NE(std::find(named.begin(), named.end(), user), named.end()) << path_to_utf8(folder);
  for (const std::wstring& who : named) {
    EXPECT_TRUE(who == user || who == L"SY" || who == L"BA") << path_to_utf8(folder);
  }
  if (!lists_kept) return;
  // Protected: nothing from the parent, now or when its list changes later.
  EXPECT_EQ(folder.rfind(L"D:P", 0), 0u) << path_to_utf8(folder);
  for (const fs::path& made : {work / "Folvo Setup.exe", work / "unpacked"}) {
    const std::wstring inside = access_list(made);
    RecordProperty(path_to_utf8(made.filename()), path_to_utf8(inside));
    std::vector<std::wstring> inherited = trustees(inside);
    std::sort(inherited.begin(), inherited.end());
    std::vector<std::wstring> expected = {user, L"SY", L"BA"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inherited, expected) << path_to_utf8(made.filename()) << ": " << path_to_utf8(inside);
  }
}

// From its making until it is let go, nobody can rename the folder aside, or
// remove it, and put one of their own at its name; what is made inside by
// its path lands in it.
TEST(CreatePrivateFolder, IsHeldUntilLetGo) {
  TempDir dir;
  std::optional<HeldFolder> held = create_private_folder(dir / "work");
  ASSERT_TRUE(held);
  write_file(dir / "work" / "download.exe", "bytes");
  EXPECT_EQ(other_program_moves(dir / "work", dir / "aside"), 0);
  EXPECT_FALSE(RemoveDirectoryW((dir / "work").c_str()));
  held.reset();
  EXPECT_EQ(other_program_moves(dir / "work", dir / "aside"), 1);
  EXPECT_EQ(read_file(dir / "aside" / "download.exe"), "bytes");
}

// Hands `folder` to another Unix user through a Linux chown, which Wine
// starts like any program (its exit code does not come back); Wine then
// shows an owner other than this process's user. False when the owner did
// not change (not under Wine, or not allowed to give files away).
bool give_to_another_user(const fs::path& folder) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return false;
  char* unix_path = to_unix(folder.c_str());
  if (unix_path == nullptr) return false;
  const std::string path = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  run_and_wait({fs::path(L"Z:\\usr\\bin\\chown"), {"12345", path}});
  const std::wstring user = current_user_sid();
  return test::eventually(std::chrono::seconds(10), [&] {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    LPWSTR text = nullptr;
    bool other = false;
    if (ConvertSidToStringSidW(owner, &text)) {
      other = user != text;
      LocalFree(text);
    }
    LocalFree(descriptor);
    return other;
  });
}

// In a temporary folder that lets others remove what is in it (C:\Temp with
// full control for everyone), the new folder can be gone the moment after
// it is made and something else be put at its name: that is never held.
TEST(CreatePrivateFolder, HoldsNothingPutInItsPlace) {
  struct Case {
    const char* name;
    bool held;
    void (*replace)(const fs::path& folder);
  };
  const Case cases[] = {
      {"left as made", true, [](const fs::path&) {}},
      {"a file", false,
       [](const fs::path& folder) {
         ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
         write_file(folder, "theirs");
       }},
      {"another user's folder", false,
       [](const fs::path& folder) {
         ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
         ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
         ASSERT_TRUE(give_to_another_user(folder)) << "the folder could not be given to another user";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FilesTesting::after_folder_made().set(c.replace);
    const bool held = create_private_folder(dir / "work").has_value();
    FilesTesting::after_folder_made().set({});
    EXPECT_EQ(held, c.held);
  }
}

class FileMoves : public ::testing::Test {
 protected:
  ~FileMoves() override { BusyRetryTesting::reset(); }
  static void make_read_only(const fs::path& path) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  TempDir dir_;
  const fs::path work_ = dir_ / fs::path(u8"pelmor-launcher-\u7528\u6237");
};

// The C++ library's remove_all stops at a read-only file on Windows.
TEST_F(FileMoves, RemoveTreeTakesReadOnlyFilesAndNestedFolders) {
  write_file(work_ / "download.exe", "x");
  write_file(work_ / "unpacked" / "a" / "locked.txt", "y");
  make_read_only(work_ / "download.exe");
  make_read_only(work_ / "unpacked" / "a" / "locked.txt");
  EXPECT_TRUE(remove_tree(work_));
  EXPECT_FALSE(fs::exists(work_));
  EXPECT_TRUE(remove_tree(work_)) << "nothing there is no failure";
}

TEST_F(FileMoves, RemoveTreeWaitsOutASharingViolation) {
  write_file(work_ / "download.exe", "x");
  BusyRetryTesting::inject(ERROR_SHARING_VIOLATION, 3);
  EXPECT_TRUE(remove_tree(work_));
  EXPECT_EQ(BusyRetryTesting::injected_left(), 0u);
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(FileMoves, RemoveTreeGivesUpOnAFileHeldOpen) {
  write_file(work_ / "held", "x");
  HANDLE held = CreateFileW((work_ / "held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  BusyRetryTesting::set_budget(std::chrono::milliseconds(200));
  EXPECT_FALSE(remove_tree(work_));
  CloseHandle(held);
  EXPECT_TRUE(remove_tree(work_));
  EXPECT_FALSE(fs::exists(work_));
}

// Each folder is held while it is emptied: nobody can rename it aside and
// put a link or junction to the user's files at its name, which a removal
// by path would then follow.
TEST_F(FileMoves, RemoveTreeHoldsEachFolderWhileEmptyingIt) {
  write_file(work_ / "download.exe", "x");
  write_file(work_ / "unpacked" / "app" / "install.sh", "y");
  std::vector<std::pair<fs::path, std::optional<int>>> tried;
  FileMovesTesting::before_emptying().set([&](const fs::path& folder) {
    tried.emplace_back(folder, other_program_moves(folder, dir_ / "aside"));
  });
  const bool removed = remove_tree(work_);
  FileMovesTesting::before_emptying().set({});
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(work_));
  ASSERT_EQ(tried.size(), 3u);
  for (const auto& [folder, moved] : tried) EXPECT_EQ(moved, 0) << path_to_utf8(folder);
}

TEST_F(FileMoves, RemoveFileTakesAReadOnlyFileAndMoveReplaces) {
  write_file(work_ / "app.old.exe", "old");
  make_read_only(work_ / "app.old.exe");
  EXPECT_TRUE(remove_file(work_ / "app.old.exe"));
  EXPECT_FALSE(fs::exists(work_ / "app.old.exe"));
  EXPECT_TRUE(remove_file(work_ / "app.old.exe")) << "nothing there is no failure";

  write_file(work_ / "app.exe", "1");
  write_file(work_ / "app.new.exe", "2");
  EXPECT_TRUE(move_replacing(work_ / "app.new.exe", work_ / "app.exe"));
  EXPECT_EQ(read_file(work_ / "app.exe"), "2");
  EXPECT_FALSE(move_replacing(work_ / "gone.exe", work_ / "app.exe"));
  EXPECT_EQ(read_file(work_ / "app.exe"), "2");
}

TEST(SyncFile, FlushesAnExistingFile) {
  TempDir dir;
  write_file(dir / "f", "data");
  EXPECT_TRUE(sync_file(dir / "f"));
  EXPECT_FALSE(sync_file(dir / "missing"));
}

// GLFW loads XInput by its bare name when it starts and frees it when it
// ends. Once kept, the library stays mapped whatever is freed: here GLFW's
// reference and one more, which would end the keeping call's own.
TEST(ControllerLibrary, OutlivesTheWindowSystemsLoadAndFree) {
  keep_controller_library_loaded();
  HMODULE as_glfw_loads_it = LoadLibraryA("xinput1_4.dll");
  ASSERT_NE(as_glfw_loads_it, nullptr);
  EXPECT_EQ(as_glfw_loads_it, GetModuleHandleW(L"xinput1_4.dll"));
  FreeLibrary(as_glfw_loads_it);
  FreeLibrary(as_glfw_loads_it);
  EXPECT_EQ(GetModuleHandleW(L"xinput1_4.dll"), as_glfw_loads_it) << "the library was unloaded";
}

// Without bcrypt.dll no digest can be made, and every attempt to make one
// fails as an allocation does, never as a call through a function that was
// not found. Wine, unlike Windows, can be told to load no bcrypt.dll at all:
// for a copy of this program it is.
TEST(Sha256WithoutItsLibrary, FailsAsAnAllocationDoes) {
  if (get_env("PELMOR_WITHOUT_BCRYPT")) {
    ASSERT_EQ(LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr)
        << "bcrypt.dll loads after all";
    // The second attempt meets the failure that the first one kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_THROW({ Sha256 digest; }, std::bad_alloc);
    }
    return;
  }
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    GTEST_SKIP() << "only Wine can be told to load no bcrypt.dll";
  }
  TempDir dir;
  const fs::path copy = dir / "without-bcrypt.exe";
  fs::copy_file(*current_exe_path(), copy);
  const test::WineDllOverrides no_bcrypt(L"without-bcrypt.exe", {"bcrypt"}, L"");
  ScopedEnv env;
  env.set("PELMOR_WITHOUT_BCRYPT", "1");
  EXPECT_EQ(run_and_wait({copy, {"--gtest_filter=Sha256WithoutItsLibrary.FailsAsAnAllocationDoes"}}), 0);
}

}  // namespace
}  // namespace pelmor
