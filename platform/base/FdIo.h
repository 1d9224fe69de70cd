// Whole reads and writes on a file descriptor: the loops that go on after a short count or an
// interrupting signal, once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cl::platform {

// Writes every byte. False on an error (or a write that takes nothing).
bool writeAll(int fd, std::string_view bytes);
bool writeAll(int fd, const void* data, std::size_t size);
// Reads until size bytes are in or the end of the file; the count read (short also on an
// error).
std::size_t readFull(int fd, void* data, std::size_t size);
// Reads from the descriptor's position to the end of the file; nullopt on an error.
std::optional<std::string> readToEnd(int fd);
// The whole file, read from its start whatever the descriptor's position (which stays as it
// is); nullopt on an error.
std::optional<std::string> readWholeFile(int fd);
// Copies from one descriptor's position to its end onto the other; false on an error.
bool copyToEnd(int from, int to);

}  // namespace cl::platform
