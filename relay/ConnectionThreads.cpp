#include "relay/ConnectionThreads.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace cl::relay {
namespace {

// Enough for resolving a name and a settings read; the buffers live on the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackSize = 1024 * 1024;
#else
constexpr std::size_t kStackSize = 128 * 1024;
#endif

// A parked thread sleeps on its own futex: a wake-up reaches exactly that thread. (The
// library's atomic wait shares its sleeping places between addresses and spins first; with
// dozens of parked threads that cost more than the thread creation it saves.)
struct Worker {
    std::atomic<int> hasTask{0};
    ConnectionTask task;

    void waitForTask() {
        while (hasTask.load(std::memory_order_acquire) == 0)
            ::syscall(SYS_futex, reinterpret_cast<int*>(&hasTask), FUTEX_WAIT_PRIVATE, 0, nullptr,
                      nullptr, 0);
    }
    void handOver(ConnectionTask&& t) {
        task = std::move(t);
        hasTask.store(1, std::memory_order_release);
        ::syscall(SYS_futex, reinterpret_cast<int*>(&hasTask), FUTEX_WAKE_PRIVATE, 1, nullptr,
                  nullptr, 0);
    }
};
static_assert(sizeof(std::atomic<int>) == sizeof(int));

std::atomic<int> g_active{0};
// Never destroyed: parked threads outlive every relay object and wait here until exit.
std::mutex& poolMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<Worker*>& parkedWorkers() {
    static auto* v = new std::vector<Worker*>;
    return *v;
}

void* workerMain(void* arg) {
    // splice() into a socket the peer has closed raises SIGPIPE (it has no MSG_NOSIGNAL);
    // blocked here, it stays with this thread and the call fails with EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    auto* w = static_cast<Worker*>(arg);
    for (;;) {
        w->waitForTask();
        ConnectionTask task = std::move(w->task);
        w->hasTask.store(0, std::memory_order_relaxed);
        RelayConnection::serve(std::move(task));
        g_active.fetch_sub(1, std::memory_order_relaxed);
        std::lock_guard lock(poolMutex());
        auto& parked = parkedWorkers();
        if (parked.size() >= static_cast<std::size_t>(ConnectionThreads::kMaxParked)) break;
        parked.push_back(w);
    }
    delete w;
    return nullptr;
}

}  // namespace

bool ConnectionThreads::dispatch(ConnectionTask&& task) {
    g_active.fetch_add(1, std::memory_order_relaxed);
    Worker* w = nullptr;
    {
        std::lock_guard lock(poolMutex());
        auto& parked = parkedWorkers();
        if (!parked.empty()) {
            w = parked.back();  // the most recent one: its stack is still warm
            parked.pop_back();
        }
    }
    if (w) {
        w->handOver(std::move(task));
        return true;
    }
    w = new Worker;
    w->task = std::move(task);
    w->hasTask.store(1, std::memory_order_relaxed);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, workerMain, w);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete w;
        g_active.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

int ConnectionThreads::active() {
    return g_active.load(std::memory_order_relaxed);
}

int ConnectionThreads::parked() {
    std::lock_guard lock(poolMutex());
    return static_cast<int>(parkedWorkers().size());
}

}  // namespace cl::relay
