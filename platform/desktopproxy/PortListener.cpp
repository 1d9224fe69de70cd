/*
 * Lists the processes listening on a TCP port: the IPv4 and IPv6 socket tables give the inodes of
 * listening sockets on that port, then each process's open descriptors are searched for a socket
 * link naming one of those inodes.
 */
#include "platform/desktopproxy/PortListener.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"

namespace cl::platform::desktopproxy {
namespace {

constexpr const char* kListenState = "0A";

// Socket inodes of the table's listeners on port. A line: "sl local rem st ... inode ...",
// local as HEXADDR:HEXPORT, the inode the tenth field.
void listeningInodes(const char* table, int port, std::set<std::string>& inodes) {
    const auto text = readFile(table);
    if (!text) return;
    for (const std::string& line : split(*text, '\n')) {
        std::istringstream in(line);
        std::string sl, local, remote, state, skip, inode;
        if (!(in >> sl >> local >> remote >> state)) continue;
        for (int i = 0; i < 5; ++i)
            in >> skip;
        // The tables' header line also parses into fields, but its state text never equals "0A",
        // so it is dropped here.
        if (!(in >> inode) || state != kListenState) continue;
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        // The port is hex after the last colon, e.g. "0100007F:1F90" gives 0x1F90 = 8080.
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.insert(inode);
    }
}

}  // namespace

std::vector<pid_t> portListeners(int port) {
    std::set<std::string> inodes;
    listeningInodes("/proc/net/tcp", port, inodes);
    listeningInodes("/proc/net/tcp6", port, inodes);
    std::vector<pid_t> pids;
    if (inodes.empty()) return pids;
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdEc;
        // A process whose fd folder cannot be read ends this loop at once and is not listed.
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdEc)) {
            std::error_code linkEc;
            const std::string target = std::filesystem::read_symlink(fd.path(), linkEc).string();
            if (target.rfind("socket:[", 0) != 0) continue;
            // "socket:[12345]" yields "12345": eight characters of prefix and the closing bracket
            // dropped.
            if (inodes.count(target.substr(8, target.size() - 9))) {
                pids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
                // One entry per process, however many of its descriptors match.
                break;
            }
        }
    }
    return pids;
}

}  // namespace cl::platform::desktopproxy
