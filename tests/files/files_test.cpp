/*
 * Exercises whole-file reading and replacement by way of a temporary file, against real files in a
 * scratch folder. Each test gets a fresh folder from the fixture, builds its paths inside it, and
 * checks both the reported result and what is left on disk. Failures come back as errno values
 * beside the step that failed, so the tests compare these instead of expecting exceptions.
 */
#include "files/files.hpp"
#include "support/file_size_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace files {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    std::random_device rd;
    // Two random draws keep test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("hearth-files-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  ~FilesTest() override {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the process.
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // False for an empty folder too: n stays 0 when nothing is there.
  bool onlyEntry(const std::string& name) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != name) return false;
      ++n;
    }
    return n == 1;
  }

  fs::path dir_;
};

TEST_F(FilesTest, ReadsAWholeFileOrTellsTheOpenError) {
  // 204800 bytes plus a distinct ending, 204803 in all, so a read that stops early or loses its
  // last piece shows up.
  std::string big(200 * 1024, 'x');
  big += "end";
  std::ofstream(path("big")) << big;
  const Contents read = ReadFile(path("big"));
  EXPECT_EQ(read.openError, 0);
  EXPECT_EQ(read.closeError, 0);
  EXPECT_EQ(read.data, big);

  const Contents missing = ReadFile(path("missing"));
  EXPECT_EQ(missing.openError, ENOENT);
  EXPECT_TRUE(missing.data.empty());
  EXPECT_EQ(ErrorText("open", "/x/y", ENOENT), "open /x/y: No such file or directory");
}

TEST_F(FilesTest, ReplacesAFileWholeAndLeavesNothingBeside) {
  std::ofstream(path("a.zam")) << "old";
  // Longer than the new contents, so overwriting without truncation would leave a stale tail.
  std::ofstream(path("a.tmp")) << "a longer stale temporary file";
  const Replaced r = WriteFileReplacing(path("a.tmp"), path("a.zam"), "new contents", false);
  EXPECT_EQ(r.failed, Replaced::Step::kDone);
  EXPECT_EQ(r.syncFolderError, 0);
  EXPECT_EQ(contents(path("a.zam")), "new contents");
  EXPECT_TRUE(onlyEntry("a.zam"));
  EXPECT_EQ(fs::status(path("a.zam")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(WriteFileReplacing(path("b.tmp"), path("b.zam"), "", true).failed, Replaced::Step::kDone);
  struct stat st {};
  ASSERT_EQ(::stat(path("b.zam").c_str(), &st), 0);
  // With true the group may read and write as well: 0660, against 0600 for false above. A usual
  // umask of 022 would cut a plain create to 0640.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(FilesTest, EveryFailureRemovesTheTemporaryFile) {
  {
    SCOPED_TRACE("create");
    const Replaced r = WriteFileReplacing(path("no/such/folder.tmp"), path("no/such/folder.zam"), "x", false);
    EXPECT_EQ(r.failed, Replaced::Step::kCreate);
    EXPECT_EQ(r.error, ENOENT);
  }
  {
    SCOPED_TRACE("write");
    // Lives only in this block; the files written further down exceed four bytes and need the
    // limit lifted.
    const support::FileSizeLimit limit(4);
    const Replaced r = WriteFileReplacing(path("big.tmp"), path("big.zam"), "more than four bytes", false);
    EXPECT_EQ(r.failed, Replaced::Step::kWrite);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_FALSE(fs::exists(path("big.tmp")));
    EXPECT_FALSE(fs::exists(path("big.zam")));
  }
  {
    SCOPED_TRACE("a link at the temporary path");
    std::ofstream(path("elsewhere")) << "untouched";
    // Writing through the link would change its target; the target must keep its text while
    // link.zam gets the data.
    fs::create_symlink(path("elsewhere"), path("link.tmp"));
    EXPECT_EQ(WriteFileReplacing(path("link.tmp"), path("link.zam"), "data", false).failed, Replaced::Step::kDone);
    EXPECT_EQ(contents(path("elsewhere")), "untouched");
    EXPECT_EQ(contents(path("link.zam")), "data");
  }
  {
    SCOPED_TRACE("rename");
    // A folder that is not empty cannot be replaced by a file.
    fs::create_directories(dir_ / "taken.zam" / "inside");
    const Replaced r = WriteFileReplacing(path("taken.tmp"), path("taken.zam"), "x", false);
    EXPECT_EQ(r.failed, Replaced::Step::kRename);
    EXPECT_NE(r.error, 0);
    EXPECT_FALSE(fs::exists(path("taken.tmp")));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.zam" / "inside"));
  }
}

}  // namespace
}  // namespace files
