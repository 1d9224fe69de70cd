// The shell's "open": start a program with one parameter, or hand a URL or document to the
// desktop's opener, never waiting for it. The started program gets our environment (so it
// shares the prefix), standard input from /dev/null, default signal handling, and no other
// open file of ours; its exit is reaped by a small thread that ends with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cl::platform {

class Shell {
  public:
    // Starts program (a host path, a "C:\..." path, or a name looked up in PATH) with one
    // parameter (none when empty). False, with a line on stderr, when it cannot be started.
    static bool startProgram(std::string_view program, std::string_view parameter);
    // The same with environment entries ("NAME=value") added to ours, replacing ours of the
    // same name.
    // keptFd (when >= 0) is handed on as the program's descriptor 3, so a lock held on it
    // lasts until the program ends.
    static bool startProgram(std::string_view program, std::string_view parameter,
                             const std::vector<std::string>& environment, int keptFd = -1);
    // Opens a URL or document (host or "C:\..." path) with xdg-open. False, with a line on
    // stderr, when there is no opener or the target could pass for an option.
    static bool open(std::string_view target);
    // True when startProgram would find the program (an executable file).
    static bool canStart(std::string_view program);
};

}  // namespace cl::platform
