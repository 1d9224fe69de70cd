/*
 * Shared setup for the protection tests. It checks that the origin and both Tinyproxies run,
 * installs a shell script named Tunewright.exe under AppPath that appends its first argument to a
 * words file, and puts a free port in LocalPort. Tests then read those lines with words, count
 * them with countOf or poll with waitForWord. viaThroughRelay finds the upstream's name in the Via
 * header the origin saw, and accepts probes a port.
 */
#include "tests/protection/ProtectionFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/Net.h"

namespace cl::test {

namespace fs = std::filesystem;
namespace st = core::settings;
using namespace std::chrono_literals;

void ProtectionFixture::SetUp() {
    ASSERT_TRUE(origin_.running() && first_.running() && second_.running());
    // Every page answers "hello", which viaThroughRelay checks the body ends with.
    origin_.setPage("hello");
    // The stand-in appends its one parameter to a file: every start leaves a line.
    const std::string app = world_.dir() + "/app/";
    wordsFile_ = world_.dir() + "/tunewright.words";
    fs::create_directories(app);
    ASSERT_TRUE(platform::writeFileAtomic(
        app + "Tunewright.exe", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + wordsFile_ + "'\n"));
    // The script must be executable for anything to start it.
    fs::permissions(app + "Tunewright.exe", fs::perms(0755));
    core::RegStringValue(st::kAppPath).Set(app);
    localPort_ = freePort();
    core::RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort_));
}

// Splits the file on newlines; text after the last newline is dropped, so a line still being
// written is not counted.
std::vector<std::string> ProtectionFixture::words() const {
    std::vector<std::string> out;
    const std::string text = platform::readFile(wordsFile_).value_or("");
    std::size_t start = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

int ProtectionFixture::countOf(const std::vector<std::string>& all, const std::string& word) {
    int n = 0;
    for (const auto& w : all)
        n += w == word;
    return n;
}

// Polls every 10 ms, up to 20 s, until at least count lines equal word.
bool ProtectionFixture::waitForWord(const std::string& word, int count) const {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (countOf(words(), word) < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Returns the first word after "Via: 1.1 " in the origin's last request head, or "" when the
// request fails or the header is absent.
std::string ProtectionFixture::viaThroughRelay() {
    const auto got = cl::test::exchange(
        localPort_, "GET " + origin_.url("/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Requires the 200 status line and a body ending in "hello".
    if (!got || got->substr(0, 12) != "HTTP/1.1 200" || got->substr(got->size() - 5) != "hello")
        return "";
    const std::string head = origin_.lastHead();
    const auto via = head.find("Via: 1.1 ");
    if (via == std::string::npos) return "";
    // 9 is the length of "Via: 1.1 ".
    const auto name = via + 9;
    // For "Via: 1.1 first (...)" the name runs up to the next space, giving "first".
    return head.substr(name, head.find(' ', name) - name);
}

// connect succeeds only while something listens on the loopback port; the socket closes when s
// goes out of scope.
bool ProtectionFixture::accepts(int port) {
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace cl::test
