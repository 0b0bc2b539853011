// Writing outputs: never through a link planted where the file goes, a file
// that is there replaced whole, the mode the umask gives.
#include "file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/working_dir.h"

namespace ridgekit::imaging {
namespace {

using ridgekit::testing::ReadBytes;
using ridgekit::testing::WorkingDirTest;
using ridgekit::testing::WriteBytes;

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kOutput = {'n', 'e', 'w'};
const std::vector<std::uint8_t> kVictim = {'k', 'e', 'e', 'p'};

// The names in the working directory, so that a temporary left behind shows.
std::vector<std::string> Names() {
  // The iterator also yields names starting with a dot, as WriteFile's temporaries do; its order
  // is unspecified, hence the sort.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using WriteFileTest = WorkingDirTest;

// The links lead to a file, to nothing and to a folder. WriteFile examines the link itself with
// lstat, so the reason is the same for all three.
TEST_F(WriteFileTest, RefusesALinkWhereTheFileGoesAndLeavesItsTargetAlone) {
  WriteBytes("victim", kVictim);
  fs::create_directory("folder");
  fs::create_symlink("victim", "to_file");
  fs::create_symlink("missing", "dangling");
  fs::create_symlink("folder", "to_folder");
  for (const char* link : {"to_file", "dangling", "to_folder"}) {
    std::string error;
    EXPECT_FALSE(WriteFile(link, kOutput, error)) << link;
    EXPECT_EQ(error, std::string(link) +
                         ": is a symbolic link: not written through it (remove it or name another "
                         "file)");
    EXPECT_TRUE(fs::is_symlink(link)) << link;
  }
  EXPECT_EQ(ReadBytes("victim"), kVictim);
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_TRUE(fs::is_empty("folder"));
  // The exact list also shows that no temporary was left: the refusal comes before one is created.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"dangling", "folder", "to_file", "to_folder", "victim"}));
}

TEST_F(WriteFileTest, ReplacesAFileWholeAndLeavesNoTemporaryBehind) {
  WriteBytes("out.bmp", std::vector<std::uint8_t>(5000, 7));
  // Both names share one inode, so writing into out.bmp in place would change other_name too,
  // while a rename only rebinds out.bmp.
  ASSERT_EQ(link("out.bmp", "other_name"), 0);  // a second name of the old file
  std::string error;
  ASSERT_TRUE(WriteFile("out.bmp", kOutput, error)) << error;
  EXPECT_EQ(ReadBytes("out.bmp"), kOutput);
  // The old file was replaced, not written into.
  EXPECT_EQ(ReadBytes("other_name"), std::vector<std::uint8_t>(5000, 7));
  fs::create_directory("sub");
  // The temporary is made in sub, beside its destination, so the rename stays within one folder.
  ASSERT_TRUE(WriteFile("sub/new.code", kOutput, error)) << error;
  EXPECT_EQ(ReadBytes("sub/new.code"), kOutput);
  EXPECT_EQ(Names(), (std::vector<std::string>{"other_name", "out.bmp", "sub"}));
}

TEST_F(WriteFileTest, RefusesADirectoryAndAMissingFolderWithAReason) {
  fs::create_directory("folder");
  std::string error;
  EXPECT_FALSE(WriteFile("folder", kOutput, error));
  EXPECT_EQ(error, "folder: is a directory, not a file");
  // Here creating the temporary fails. The error is not EEXIST, so no other name is tried, and the
  // message gives the requested path rather than the temporary's.
  EXPECT_FALSE(WriteFile("missing/out.bmp", kOutput, error));
  EXPECT_EQ(error, "missing/out.bmp: cannot write: No such file or directory");
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

// The masks leave 0644, 0600 and 0664. From the second pass on out.code already exists, so the
// test also shows that a replaced file takes the new mode instead of keeping the old one.
TEST_F(WriteFileTest, GivesANewFileTheModeTheUmaskLeaves) {
  for (const mode_t mask : {022, 077, 002}) {
    const mode_t previous = umask(mask);
    std::string error;
    const bool written = WriteFile("out.code", kOutput, error);
    // The umask belongs to the whole process, so it is restored before an assertion can leave the
    // test.
    umask(previous);
    ASSERT_TRUE(written) << error;
    struct stat info;
    ASSERT_EQ(stat("out.code", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

TEST_F(WriteFileTest, WritesIntoADeviceThatIsThere) {
  std::string error;
  EXPECT_TRUE(WriteFile("/dev/null", kOutput, error)) << error;
  // Bytes must go into the device itself; renaming a temporary over it would have put a regular
  // file in its place.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace ridgekit::imaging
