// The POSIX firmware file's side of errors: errno in the error box's codes, and an open
// that waits out signals. Apart from FirmwareFilePosix.cpp so tests can feed them any errno.
#pragma once

#include <functional>

// An errno without a code of its own shows as "I/O error" with this plus the errno, so that
// no errno can pass for one of the codes that have a text (2 to 5, 100).
inline constexpr int ErrnoCodeBase = 1000;

// The box's code for an errno: 2, 3, 4 or 5 when the errno means that, ErrnoCodeBase + errno
// otherwise.
int FileErrorCodeFromErrno(int error);

// Calls `open` again for as long as it fails with EINTR; returns its last result, with errno
// as that call left it.
int OpenRetryingInterrupts(const std::function<int()>& open);
