// The cache's files on the host: whether one is in use, and overwriting an index file.
// Windows refuses to delete a file another program holds open; on Linux a program marks a
// file as in use by holding a lock on it (fcntl/OFD, as browsers do with their live index
// and profile files), and the cleaner leaves such files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

// True when some open file description holds a lock on any part of the file.
bool fileInUse(const std::string& path);
// The same for a file open as fd (any other description's lock counts).
bool fileInUse(int fd);

// Overwrites an existing regular file with zero bytes from offset to its end, in writes of
// at most maxBlock bytes; the file keeps its size and its first offset bytes. Never creates
// a file and never follows a symbolic link. False when the file cannot be opened or written.
bool zeroFileFrom(const std::string& path, std::uint64_t offset, std::size_t maxBlock);
// The same on a file open for writing as fd.
bool zeroFileFrom(int fd, std::uint64_t offset, std::size_t maxBlock);

// Holds the file open and locked while alive (what a browser does with a live index file).
class FileUseLock {
  public:
    explicit FileUseLock(const std::string& path);
    ~FileUseLock();
    FileUseLock(const FileUseLock&) = delete;
    FileUseLock& operator=(const FileUseLock&) = delete;
    bool locked() const { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

}  // namespace cl::platform
