/*
 * Checks the installed-versions record in layers: installed_text turns a map into a fixed JSON
 * layout, load_installed keeps nothing unless the whole file is an object of strings,
 * save_installed writes the file through a temporary file that does not outlive the call, and
 * record_installed loads, sets one key and saves. Each test works in its own TempDir, feeding raw
 * files to the reader and checking results through load_installed, read_file and names_in. The
 * last two run threads over one folder.
 */
#include "install/installed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "fs_fixtures.h"

namespace pelmor {
namespace {

using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(InstalledText, HasTheFixedLayout) {
  EXPECT_EQ(installed_text({}), "{}");

  std::string one = installed_text({{"pdf", "1.2.0"}});
  EXPECT_EQ(one, "{\n  \"pdf\": \"1.2.0\"\n}");
  // Traced, the size is 1 for the brace, 1 newline, 2 spaces, 5 for the quoted key, 2 for the
  // colon and space, 7 for the quoted version, 1 newline and 1 brace: 20 bytes, so no trailing
  // newline is written.
  EXPECT_EQ(one.size(), 20u);

  // The order of entries is the map's own; either order is right.
  std::string two = installed_text({{"a", "1"}, {"b", "2"}});
  EXPECT_TRUE(two == "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}" ||
              two == "{\n  \"b\": \"2\",\n  \"a\": \"1\"\n}")
      << two;
}

TEST(InstalledText, EscapesExactlyTheListedCharacters) {
  struct Case {
    std::string raw, written;
  };
  const Case cases[] = {
      {"say \"hi\"", R"(say \"hi\")"},
      {"back\\slash", R"(back\\slash)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string("\x00\x01\x0b\x1f", 4), R"(\u0000\u0001\u000b\u001f)"},
      {"\x7f/\xc3\xa9\xe2\x82\xac", "\x7f/\xc3\xa9\xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installed_text({{"v", c.raw}}), "{\n  \"v\": \"" + c.written + "\"\n}") << c.written;
    EXPECT_EQ(installed_text({{c.raw, "1"}}), "{\n  \"" + c.written + "\": \"1\"\n}") << c.written;
  }
}

TEST(LoadInstalled, ReadsOnlyAnObjectOfStrings) {
  using M = InstalledVersions;
  struct Case {
    const char* what;
    std::string content;
    M expected;
  };
  // A fault anywhere rejects the whole file, not just the bad entry: one number among string
  // values gives an empty map, as do a byte-order mark, text after the object, invalid or overlong
  // UTF-8 and a lone escaped surrogate.
  const Case cases[] = {
      {"written layout", "{\n  \"pdf\": \"1.2.0\"\n}", {{"pdf", "1.2.0"}}},
      {"whitespace around", " \r\n\t{\"a\":\"1\" , \"b\" :\"2\"}\n\n ", {{"a", "1"}, {"b", "2"}}},
      {"empty object", "{}", {}},
      {"escapes decoded", R"({"a\u00e9":"x\"\\\/\t\u20ac\ud83d\ude00"})",
       {{"a\xc3\xa9", "x\"\\/\t\xe2\x82\xac\xf0\x9f\x98\x80"}}},
      {"repeated key keeps the last", R"({"a":"1","b":"2","a":"3"})", {{"a", "3"}, {"b", "2"}}},
      {"number value", R"({"a":"1","b":2})", {}},
      {"null value", R"({"a":null})", {}},
      {"object value", R"({"a":{"b":"c"}})", {}},
      {"byte-order mark", "\xef\xbb\xbf{\"a\":\"1\"}", {}},
      {"trailing text", R"({"a":"1"} x)", {}},
      {"second object", R"({"a":"1"}{})", {}},
      {"trailing comma", R"({"a":"1",})", {}},
      {"cut off", R"({"a":"1")", {}},
      {"array", R"(["a","1"])", {}},
      {"bare string", R"("a")", {}},
      {"empty file", "", {}},
      {"invalid UTF-8 byte", "{\"a\":\"\xff\"}", {}},
      {"overlong encoding", "{\"a\":\"\xc0\xaf\"}", {}},
      {"encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", {}},
      {"truncated sequence", "{\"a\":\"1\"}\xe2\x82", {}},
      {"lone escaped surrogate", R"({"a":"\ud800"})", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "installed.json", c.content);
    // A fresh folder per case keeps one case's record from being read by the next.
    EXPECT_EQ(load_installed(dir.path()), c.expected) << c.what;
  }
}

TEST(LoadInstalled, MissingOrUnreadableFileGivesEmpty) {
  TempDir dir;
  // A missing folder, a folder with no record, and a record path that is a folder all read as an
  // empty map rather than an error.
  EXPECT_TRUE(load_installed(dir / "no-such-folder").empty());
  EXPECT_TRUE(load_installed(dir.path()).empty());
  std::filesystem::create_directory(dir / "installed.json");
  EXPECT_TRUE(load_installed(dir.path()).empty());
}

TEST(SaveInstalled, WritesTheLayoutAndReadsBack) {
  TempDir dir;
  const auto folder = dir / "deep" / "Pelmor";  // created with its parents
  save_installed(folder, {{"pdf", "1.2.0"}});
  EXPECT_EQ(read_file(folder / "installed.json"), "{\n  \"pdf\": \"1.2.0\"\n}");

  const InstalledVersions odd = {{"k\x01\"", "v\n\\\x7f/\xc3\xa9"}, {"b", ""}};
  // Control bytes, quotes, backslashes, DEL, UTF-8 and an empty value all come back unchanged from
  // a save and a load.
  save_installed(folder, odd);
  EXPECT_EQ(load_installed(folder), odd);

  save_installed(folder, {});
  EXPECT_EQ(read_file(folder / "installed.json"), "{}");
  // Nothing but the record is left in the folder.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"installed.json"});
}

TEST(SaveInstalled, FailuresAreSilentAndLeaveNothingBehind) {
  TempDir dir;
  // The folder is a file: it can be neither created nor written into.
  write_file(dir / "file", "x");
  // The failed save reports nothing and does not throw, and the file in the folder's place keeps
  // its content.
  save_installed(dir / "file", {{"a", "1"}});
  EXPECT_EQ(read_file(dir / "file"), "x");

  // installed.json is a folder with something in it: the new record cannot
  // take its place, and the temporary file goes again.
  write_file(dir / "cfg" / "installed.json" / "keep", "k");
  save_installed(dir / "cfg", {{"a", "1"}});
  EXPECT_EQ(names_in(dir / "cfg"), std::vector<std::string>{"installed.json"});
  EXPECT_EQ(read_file(dir / "cfg" / "installed.json" / "keep"), "k");
}

TEST(RecordInstalled, KeepsTheOtherAppsAndReplacesItsOwn) {
  TempDir dir;
  write_file(dir / "installed.json", R"({"pdf":"1.0.0","notes":"2.1.0"})");
  record_installed(dir.path(), "paint", "3.0.0");
  EXPECT_EQ(load_installed(dir.path()),
            (InstalledVersions{{"pdf", "1.0.0"}, {"notes", "2.1.0"}, {"paint", "3.0.0"}}));
  record_installed(dir.path(), "pdf", "1.1.0");
  EXPECT_EQ(load_installed(dir.path()),
            (InstalledVersions{{"pdf", "1.1.0"}, {"notes", "2.1.0"}, {"paint", "3.0.0"}}));
}

// Without its lock (here a folder has the lock file's name) the record is
// written all the same; what looks like a killed launcher's temporary
// record may then be a live one's, so it stays.
TEST(RecordInstalled, WithoutItsLockStillRecords) {
  TempDir dir;
  std::filesystem::create_directories(dir / "installed.json.lock");
  write_file(dir / "installed.json.tmp-4242-0", "");
  record_installed(dir.path(), "pdf", "1.0.0");
  EXPECT_EQ(load_installed(dir.path()), (InstalledVersions{{"pdf", "1.0.0"}}));
  // Only these three names remain, so the new record's own temporary file was not left behind.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"installed.json", "installed.json.lock", "installed.json.tmp-4242-0"}));
}

TEST(RecordInstalled, ConcurrentRecordsLoseNoEntry) {
  TempDir dir;
  constexpr int PER_THREAD = 200;
  // Each thread records 200 keys of its own, 400 in all; since each call loads, changes and saves
  // the whole record, two overlapping calls could each save a map missing the other's key.
  auto worker = [&](char tag) {
    for (int i = 0; i < PER_THREAD; ++i) {
      record_installed(dir.path(), std::string(1, tag) + std::to_string(i), std::to_string(i));
    }
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  InstalledVersions got = load_installed(dir.path());
  int lost = 0;
  for (int i = 0; i < PER_THREAD; ++i) {
    for (const char* tag : {"a", "b"}) {
      auto it = got.find(tag + std::to_string(i));
      if (it == got.end() || it->second != std::to_string(i)) ++lost;
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(got.size(), 2u * PER_THREAD);
}

// A reader that loads while the record is rewritten again and again sees one
// whole record or the other, never a cut-off one (which would read as empty).
TEST(SaveInstalled, ReaderNeverSeesAPartialRecord) {
  TempDir dir;
  InstalledVersions small{{"pdf", "1.0.0"}}, large;
  // With 300 entries the large record is far longer than the small one, so a save that rewrote the
  // file in place would give the reader a cut-off or mixed file to load.
  for (int i = 0; i < 300; ++i) large["app" + std::to_string(i)] = "10.20." + std::to_string(i);
  save_installed(dir.path(), small);

  std::atomic<bool> done{false};
  std::atomic<int> loads{0}, bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      InstalledVersions got = load_installed(dir.path());
      if (got != small && got != large) ++bad;
      ++loads;
    }
  });
  // Even passes save large and odd ones small, so the last of the 200 leaves small.
  for (int i = 0; i < 200; ++i) save_installed(dir.path(), i % 2 ? small : large);
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << loads.load() << " loads";
  EXPECT_GT(loads.load(), 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"installed.json"});
}

}  // namespace
}  // namespace pelmor
