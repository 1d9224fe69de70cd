#include "relay/ConnectionThreads.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "relay/DescriptorBudget.h"

namespace cl::relay {
namespace {

using Clock = std::chrono::steady_clock;

// Enough for a settings read; the exchange's buffer is a mapping of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackSize = 1024 * 1024;
#else
constexpr std::size_t kStackSize = 128 * 1024;
#endif

// A thread's exchange buffer, mapped once and reused by each of its connections: only the
// pages an exchange writes are ever backed, so an idle connection costs none of it.
class ThreadBuffer {
  public:
    ~ThreadBuffer() {
        if (data_) ::munmap(data_, RelayConnection::kBufferSize);
    }
    char* get() {
        if (!data_) {
            void* p = ::mmap(nullptr, RelayConnection::kBufferSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) data_ = static_cast<char*>(p);
        }
        return data_;
    }

  private:
    char* data_ = nullptr;
};

std::atomic<int> g_active{0};
std::atomic<int> g_parked{0};

}  // namespace

struct RunAccess {
    static void leaveAccept(ListenerRun& r) {
        if (r.inAccept_.fetch_sub(1) == 1 && r.stop_.load()) {
            std::lock_guard lock(r.mutex_);
            r.left_.notify_all();
        }
    }

    // The next connection of the run; false once the run is stopped.
    static bool next(ListenerRun& r, ConnectionTask& task) {
        for (;;) {
            // Counted before the stop flag is read: stop() either sees this thread and waits
            // for it, or this thread sees the flag and never touches the socket.
            r.inAccept_.fetch_add(1);
            if (r.stop_.load()) {
                leaveAccept(r);
                return false;
            }
            platform::UniqueFd conn(
                ::accept4(r.fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            const int err = conn ? 0 : errno;
            // Read while still counted as in accept: stop() waits for that, so no thread of a
            // stopped run touches the settings store, which ends with the process.
            const Clock::time_point headDeadline =
                conn ? relayDeadline(Clock::now(),
                                     core::RegDwordValue(core::settings::kRelayHeadTimeOut).Get())
                     : Clock::time_point();
            if (err == EMFILE || err == ENFILE) {
                // Rather than leave the waiting connection hanging, it is taken and closed.
                std::lock_guard lock(r.spareMutex_);
                if (r.spare_) {
                    r.spare_.reset();
                    platform::UniqueFd(::accept4(r.fd_, nullptr, nullptr, SOCK_CLOEXEC));
                    r.spare_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                    leaveAccept(r);
                    continue;
                }
            }
            leaveAccept(r);
            if (r.stop_.load(std::memory_order_acquire)) return false;
            if (conn) {
                // Refused at once when its descriptors are not there: the browser may try
                // again, and the connections in progress keep theirs.
                DescriptorReservation fds =
                    DescriptorReservation::take(DescriptorBudget::kPerConnection);
                if (!fds) continue;
                task = ConnectionTask{std::move(conn), std::move(fds), r.upstream_, headDeadline,
                                      r.stopped_.get()};
                return true;
            }
            switch (err) {
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM:
                    // Out of memory: give the connections a moment to end.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    break;
                case EBADF:
                case EINVAL:
                case ENOTSOCK:
                    return false;  // the socket is no longer listening
                default:
                    break;  // a connection that failed before it was accepted
            }
        }
    }

    // Back to waiting after a connection, unless the run stopped or enough wait already.
    static bool rejoin(ListenerRun& r) {
        if (r.stop_.load(std::memory_order_acquire)) return false;
        int w = r.waiting_.load(std::memory_order_relaxed);
        do {
            if (w >= ConnectionThreads::kMaxParked) return false;
        } while (!r.waiting_.compare_exchange_weak(w, w + 1, std::memory_order_relaxed));
        g_parked.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    static void* threadMain(void* arg);

    // A new thread that waits on the run; counted as waiting from here.
    static bool spawn(const std::shared_ptr<ListenerRun>& run) {
        run->waiting_.fetch_add(1, std::memory_order_relaxed);
        g_parked.fetch_add(1, std::memory_order_relaxed);
        auto* arg = new std::shared_ptr<ListenerRun>(run);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kStackSize);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t tid;
        const int rc = pthread_create(&tid, &attr, threadMain, arg);
        pthread_attr_destroy(&attr);
        if (rc == 0) return true;
        delete arg;
        g_parked.fetch_sub(1, std::memory_order_relaxed);
        run->waiting_.fetch_sub(1, std::memory_order_relaxed);
        errno = rc;
        return false;
    }
};

void* RunAccess::threadMain(void* arg) {
    // splice() into a socket the peer has closed raises SIGPIPE (it has no MSG_NOSIGNAL);
    // blocked here, it stays with this thread and the call fails with EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const std::shared_ptr<ListenerRun> run =
        std::move(*static_cast<std::shared_ptr<ListenerRun>*>(arg));
    delete static_cast<std::shared_ptr<ListenerRun>*>(arg);
    ListenerRun& r = *run;
    ThreadBuffer buffer;
    for (;;) {
        ConnectionTask task;
        if (!next(r, task)) break;
        // Counted as active before it stops counting as parked, so the two never both miss it.
        g_active.fetch_add(1, std::memory_order_relaxed);
        g_parked.fetch_sub(1, std::memory_order_relaxed);
        if (r.waiting_.fetch_sub(1, std::memory_order_relaxed) == 1 && !spawn(run)) {
            // Nobody else would accept while this connection is served: it is dropped instead.
            task = ConnectionTask();
            r.waiting_.fetch_add(1, std::memory_order_relaxed);
            g_parked.fetch_add(1, std::memory_order_relaxed);
            g_active.fetch_sub(1, std::memory_order_relaxed);
            continue;
        }
        if (char* const b = buffer.get()) RelayConnection::serve(std::move(task), b);
        const bool again = rejoin(r);
        g_active.fetch_sub(1, std::memory_order_relaxed);
        if (!again) return nullptr;
    }
    g_parked.fetch_sub(1, std::memory_order_relaxed);
    r.waiting_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
}

ListenerRun::ListenerRun(platform::UniqueFd listening,
                         std::shared_ptr<const UpstreamProxy> upstream)
    : fd_(listening.release()),
      upstream_(std::move(upstream)),
      stopped_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}

ListenerRun::~ListenerRun() {
    if (!stop_.load()) ::close(fd_);
}

bool ListenerRun::start(const std::shared_ptr<ListenerRun>& run) {
    if (!run->stopped_) return false;
    return RunAccess::spawn(run);
}

void ListenerRun::stop() {
    if (stop_.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stopped_.get(), &one, sizeof one);
    // Wakes every thread blocked in accept with an error; they find the flag and leave.
    ::shutdown(fd_, SHUT_RDWR);
    {
        std::unique_lock lock(mutex_);
        left_.wait(lock, [&] { return inAccept_.load() == 0; });
    }
    ::close(fd_);
}

int ConnectionThreads::active() {
    return g_active.load(std::memory_order_relaxed);
}

int ConnectionThreads::parked() {
    return g_parked.load(std::memory_order_relaxed);
}

}  // namespace cl::relay
