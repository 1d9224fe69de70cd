#include "relay/DescriptorBudget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace cl::relay {
namespace {

std::atomic<long> g_inUse{0};
std::atomic<long> g_share{1L << 40};  // no bound until init() measured one

long openDescriptors() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return 64;
    long n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

}  // namespace

void DescriptorBudget::init() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
        // An active connection holds up to six descriptors (two sockets, two pipes): the
        // common soft limit of 1,024 is far too low for a proxy.
        if (lim.rlim_cur < lim.rlim_max) {
            rlimit raised = lim;
            raised.rlim_cur = lim.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
        }
        if (lim.rlim_cur == RLIM_INFINITY) return;
        const long limit = static_cast<long>(std::min<rlim_t>(lim.rlim_cur, 1L << 30));
        // The rest of the process (settings store, the tester's transfers, the desktop) keeps
        // what it has now and a margin for what it opens later.
        const long margin = std::max(16L, limit / 16);
        g_share.store(std::max(0L, limit - openDescriptors() - margin), std::memory_order_relaxed);
    });
}

bool DescriptorBudget::tryAcquire(int count) {
    const long share = g_share.load(std::memory_order_relaxed);
    long cur = g_inUse.load(std::memory_order_relaxed);
    do {
        if (cur + count > share) return false;
    } while (!g_inUse.compare_exchange_weak(cur, cur + count, std::memory_order_relaxed));
    return true;
}

void DescriptorBudget::release(int count) {
    g_inUse.fetch_sub(count, std::memory_order_relaxed);
}

long DescriptorBudget::inUse() {
    return g_inUse.load(std::memory_order_relaxed);
}

}  // namespace cl::relay
