#include "core/TunewrightOrder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/StopToken.h"
#include "core/TunewrightWords.h"
#include "platform/base/RunFile.h"

namespace cl::core {
namespace {

// Numbers are handed out under one lock, words work under another: taking a number never
// waits for a word that works (the window's thread takes them).
constexpr const char* kTicketFile = "tunewright-ticket";
constexpr const char* kTurnFile = "tunewright-turn";
constexpr const char* kWordsFile = "tunewright-words";
// How often the leak check looks at the lock again while a word works.
constexpr std::chrono::milliseconds kWordPoll{50};

platform::UniqueFd openRunFile(const char* name) {
    return platform::RunFile::open(name, O_RDWR | O_CREAT);
}

enum class Locked { Yes, Busy, Failed };

// The exclusive lock on fd, tried until wait has passed on clock.
Locked lockWithin(int fd, std::chrono::milliseconds wait, Clock& clock) {
    const auto end = clock.now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::Yes;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Locked::Failed;
        if (clock.now() >= end) return Locked::Busy;
        clock.sleepFor(kTurnPoll);
    }
}

// The file's numbers, separated by blanks; missing ones read as 0.
void readNumbers(int fd, std::uint64_t* a, std::uint64_t* b) {
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    unsigned long long x = 0, y = 0;
    if (n > 0) std::sscanf(buf, "%llu %llu", &x, &y);
    *a = x;
    if (b) *b = y;
}

// Fixed width, in one write over the whole record (no truncation first): a word that reads it
// without the lock, having waited out its turn, never sees it empty.
void writeNumbers(int fd, std::uint64_t a, std::uint64_t b) {
    char buf[64];
    const int n =
        std::snprintf(buf, sizeof buf, "%020llu %020llu\n", static_cast<unsigned long long>(a),
                      static_cast<unsigned long long>(b));
    const bool written = ::pwrite(fd, buf, static_cast<std::size_t>(n), 0) == n;
    (void)written;  // a word whose record is lost only loses its protection against stale ones
}

}  // namespace

WordScope scopeOf(std::string_view word) {
    if (word == kWordConfigInvisible || word == kWordUnconfigInvisible ||
        word == kWordBruteforceUnconfig)
        return WordScope::Browsers;
    if (word == kWordIeConfig || word == kWordIeUnconfig) return WordScope::InternetExplorer;
    return WordScope::None;
}

std::uint64_t takeWordTicket() {
    const platform::UniqueFd fd = openRunFile(kTicketFile);
    if (!fd || lockWithin(fd.get(), kTicketWait, Clock::system()) != Locked::Yes) return 0;
    std::uint64_t given = 0;
    readNumbers(fd.get(), &given, nullptr);
    writeNumbers(fd.get(), given + 1, 0);
    return given + 1;
}

platform::UniqueFd holdBrowsersWord() {
    platform::UniqueFd fd = platform::RunFile::open(kWordsFile, O_RDONLY | O_CREAT);
    // A waiter holds the lock only for the instant of its look: a few tries pass it by,
    // and a lock that stays taken never holds up the start.
    for (int tries = 0; fd && tries < 100; ++tries) {
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        ::sched_yield();
    }
    return {};
}

bool waitForBrowsersWords(Clock& clock, std::chrono::milliseconds wait, const StopToken* stop) {
    const platform::UniqueFd fd = platform::RunFile::open(kWordsFile, O_RDONLY);
    if (!fd) return true;  // no browsers' word was ever started here
    const auto end = clock.now() + wait;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            ::flock(fd.get(), LOCK_UN);
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.now());
        if (left.count() <= 0 || !clock.sleepFor(std::min(left, kWordPoll), stop)) return false;
    }
}

WordTurn::WordTurn(std::uint64_t ticket, WordScope scope, std::chrono::milliseconds wait,
                   Clock& clock)
    : fd_(openRunFile(kTurnFile)), ticket_(ticket), scope_(scope) {
    if (!fd_) return;
    switch (lockWithin(fd_.get(), wait, clock)) {
        case Locked::Yes:
            break;
        case Locked::Busy:
            // The record stays readable, so this word still yields to later ones.
            waitedOut_ = true;
            break;
        case Locked::Failed:
            fd_.reset();
            break;
    }
}

WordTurn::~WordTurn() = default;

bool WordTurn::superseded() const {
    if (!fd_ || ticket_ == 0) return false;
    std::uint64_t browsers = 0, ie = 0;
    readNumbers(fd_.get(), &browsers, &ie);
    // Every browser's word changes Internet Explorer's options too.
    switch (scope_) {
        case WordScope::Browsers:
            return browsers > ticket_;
        case WordScope::InternetExplorer:
            return ie > ticket_ || browsers > ticket_;
        case WordScope::None:
            return false;
    }
    return false;
}

void WordTurn::done() {
    if (!fd_ || ticket_ == 0 || scope_ == WordScope::None) return;
    // Read anew: a word that waited out its turn may have taken effect meanwhile, and its
    // number must not be lowered.
    std::uint64_t browsers = 0, ie = 0;
    readNumbers(fd_.get(), &browsers, &ie);
    if (scope_ == WordScope::Browsers && ticket_ > browsers) browsers = ticket_;
    if (ticket_ > ie) ie = ticket_;
    writeNumbers(fd_.get(), browsers, ie);
}

}  // namespace cl::core
