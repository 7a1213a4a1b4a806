// The file writer on a real file system: a full disk (a file size limit, which fails writes the
// way ENOSPC does) told as such and leaving the old file whole and no temporary file behind, a
// .part committed or dropped, and names as users have them.
#include "platform/files/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace tb::files {
namespace {

namespace fs = std::filesystem;

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("file-writer"); }
  void TearDown() override { test::RemoveTree(dir_); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(FileWriterTest, FullDiskIsToldAndLeavesTheOldFileWhole) {
  // The name mixes non-ASCII characters with a raw 0xff byte that is not valid UTF-8, so the
  // writer is checked on names that are neither plain ASCII nor well-formed text.
  const std::string path = dir_ + "/Épisode 日本語 \xff.mp3";
  test::WriteWholeFile(path, "the old file");
  // The 1 MiB payload is four times the 256 KiB size limit set below, so each writer is sure to
  // run out of room.
  const std::string big(1 << 20, 'x');
  const struct {
    const char* writer;
    std::function<WriteError()> write;
  } kCases[] = {
      {"whole file",
       [&] {
         WriteError error = WriteError::kNone;
         EXPECT_FALSE(SaveWholeFile(path, big, 0600, &error));
         return error;
       }},
      {"part file, replacing",
       [&] {
         PartFile part;
         EXPECT_TRUE(part.Open(path, 0600));
         bool wrote = true;
         // Four 64 KiB writes fill the limit exactly, so a later write fails and ends the loop; 16
         // writes would be 1 MiB, more than enough to get there.
         for (int i = 0; i < 16 && wrote; ++i) wrote = part.Write(big.substr(0, 65536));
         EXPECT_FALSE(wrote) << "a write past the limit fails";
         EXPECT_FALSE(part.Write("more")) << "and so does every write after it";
         EXPECT_FALSE(part.CommitAs(Commit::kReplace));
         return part.Error();
       }},
  };
  for (const auto& c : kCases) {
    WriteError error = WriteError::kNone;
    {
      // The limit lasts only for this block, so it is lifted again before the old file is read
      // back and the folder is listed.
      test::FileSizeLimit limit(256 << 10);
      error = c.write();
    }
    EXPECT_EQ(error, WriteError::kDiskFull) << c.writer;
    EXPECT_EQ(test::ReadWholeFile(path), "the old file") << c.writer;
    // Only the original name may be left, which shows that no .part or temporary file was left
    // behind.
    EXPECT_EQ(Names(), std::vector<std::string>{fs::path(path).filename().string()}) << c.writer;
  }
}

TEST_F(FileWriterTest, PartFileIsCommittedOrLeavesNothing) {
  const std::string folder = dir_ + "/Téléchargements";
  fs::create_directories(folder);
  const std::string path = folder + "/🎧 épisode.mp3";
  {
    PartFile part;
    ASSERT_TRUE(part.Open(path, 0644));
    EXPECT_EQ(part.PartPath(), path + ".part");
    EXPECT_TRUE(part.Write("first half, "));
    EXPECT_TRUE(fs::exists(path + ".part"));
    EXPECT_FALSE(fs::exists(path)) << "nothing at the final name before the commit";
  }
  // The PartFile went out of scope above without a commit, and its .part file went with it.
  EXPECT_FALSE(fs::exists(path + ".part")) << "a part file not committed is dropped";
  EXPECT_FALSE(fs::exists(path));

  PartFile part;
  ASSERT_TRUE(part.Open(path, 0640));
  EXPECT_TRUE(part.Write("whole "));
  EXPECT_TRUE(part.Write("file"));
  ASSERT_TRUE(part.CommitAs(Commit::kNoReplace));
  EXPECT_EQ(test::ReadWholeFile(path), "whole file");
  EXPECT_FALSE(fs::exists(path + ".part"));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only bits beyond 0640 are checked, since the umask may clear more of the requested bits but
  // must never add any.
  EXPECT_EQ(st.st_mode & 0777 & ~0640, 0u) << "no more than the mode asked for";

  // A file at the final name: kept by a commit that must not replace, replaced by one that may.
  const struct {
    Commit how;
    bool committed;
    WriteError error;
    const char* after;
  } kCases[] = {
      {Commit::kNoReplace, false, WriteError::kExists, "whole file"},
      {Commit::kReplace, true, WriteError::kNone, "newer"},
  };
  // Each case opens a fresh PartFile over the existing file: kNoReplace is refused with kExists
  // and keeps "whole file", then kReplace puts "newer" in its place.
  for (const auto& c : kCases) {
    PartFile newer;
    ASSERT_TRUE(newer.Open(path, 0644));
    EXPECT_TRUE(newer.Write("newer"));
    EXPECT_EQ(newer.CommitAs(c.how), c.committed);
    EXPECT_EQ(newer.Error(), c.error);
    EXPECT_EQ(test::ReadWholeFile(path), c.after);
    // The .part file is gone whether or not the commit took place.
    EXPECT_FALSE(fs::exists(path + ".part"));
  }
}

TEST_F(FileWriterTest, WhatCannotBeWrittenIsNoFullDisk) {
  const std::string missing = dir_ + "/no such folder/file.txt";
  WriteError error = WriteError::kNone;
  EXPECT_FALSE(SaveWholeFile(missing, "text", 0600, &error));
  EXPECT_EQ(error, WriteError::kFailed);
  PartFile part;
  // Once Open has failed, Write and CommitAs fail as well rather than writing anywhere.
  EXPECT_FALSE(part.Open(missing, 0600));
  EXPECT_EQ(part.Error(), WriteError::kFailed);
  EXPECT_FALSE(part.Write("text"));
  EXPECT_FALSE(part.CommitAs(Commit::kReplace));

  // A folder that can't be written to (as another user when the tests run as root).
  const std::string locked = dir_ + "/locked";
  fs::create_directories(locked);
  // Mode 0555 leaves the folder readable and searchable but not writable.
  chmod(locked.c_str(), 0555);
  const int seen = test::RunUnprivileged([&] {
    WriteError why = WriteError::kNone;
    PartFile denied;
    const bool opened = denied.Open(locked + "/a", 0600);
    const bool saved = SaveWholeFile(locked + "/b", "text", 0600, &why);
    // Each check that goes wrong adds its own bit, so one int carries all four results out of the
    // lambda and 0 means all held; for example, an open that wrongly succeeded gives 1.
    return (opened ? 1 : 0) + (saved ? 2 : 0) + (why == WriteError::kFailed ? 0 : 4) +
           (denied.Error() == WriteError::kFailed ? 0 : 8);
  });
  EXPECT_EQ(seen, 0);
  // Write permission is given back so that TearDown can remove the tree.
  chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace tb::files
