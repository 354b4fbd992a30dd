// errno as the error box shows it, for errno values no real file can be made to give here.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "device/FileError.h"
#include "device/FileErrno.h"

namespace {

struct ErrnoCase {
  const char* name;
  int error;
  const char* text;  // the box's text for it
};

class ErrnoText : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoText, ShowsWhatTheErrnoMeans) {
  EXPECT_EQ(FileErrorText(FileErrorCodeFromErrno(GetParam().error)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Errno, ErrnoText,
    ::testing::Values(
        ErrnoCase{"NoEntry", ENOENT, "File not found"},
        ErrnoCase{"NotADirectory", ENOTDIR, "File not found"},
        ErrnoCase{"NameTooLong", ENAMETOOLONG, "Invalid filename"},
        ErrnoCase{"Invalid", EINVAL, "Invalid filename"},
        ErrnoCase{"ProcessOutOfFiles", EMFILE, "Too many open files"},
        ErrnoCase{"SystemOutOfFiles", ENFILE, "Too many open files"},
        ErrnoCase{"Access", EACCES, "File access denied"},
        ErrnoCase{"NotPermitted", EPERM, "File access denied"},
        ErrnoCase{"ReadOnlyFileSystem", EROFS, "File access denied"},
        // Numbers that fall on a code with a text of its own mean something else as errno.
        ErrnoCase{"InputOutput", EIO, "I/O error 1005"},
        ErrnoCase{"Interrupted", EINTR, "I/O error 1004"},
        ErrnoCase{"NoSuchProcess", ESRCH, "I/O error 1003"},
        ErrnoCase{"NetworkDown", ENETDOWN, "I/O error 1100"},
        ErrnoCase{"IsADirectory", EISDIR, "I/O error 1021"},
        ErrnoCase{"NoSpace", ENOSPC, "I/O error 1028"},
        ErrnoCase{"StaleHandle", ESTALE, "I/O error 1116"}),
    [](const auto& row) { return std::string(row.param.name); });

// An open that fails with `errors` in turn, then gives descriptor 7.
struct ScriptedOpen {
  std::vector<int> errors;
  std::size_t calls = 0;
  int operator()() {
    if (calls < errors.size()) {
      errno = errors[calls++];
      return -1;
    }
    ++calls;
    return 7;
  }
};

TEST(OpenRetryingInterrupts, OpensAgainAfterSignals) {
  ScriptedOpen open{{EINTR, EINTR}};
  EXPECT_EQ(OpenRetryingInterrupts(std::ref(open)), 7);
  EXPECT_EQ(open.calls, 3u);
}

TEST(OpenRetryingInterrupts, StopsAtTheFirstOtherError) {
  ScriptedOpen open{{EINTR, EACCES, EINTR}};
  EXPECT_EQ(OpenRetryingInterrupts(std::ref(open)), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(open.calls, 2u);
}

TEST(OpenRetryingInterrupts, OpensOnceWhenNothingFails) {
  ScriptedOpen open{{}};
  EXPECT_EQ(OpenRetryingInterrupts(std::ref(open)), 7);
  EXPECT_EQ(open.calls, 1u);
}

}  // namespace
