/*
 * A stop combines an atomic flag with an eventfd. requestStop raises the flag and makes the
 * eventfd readable, reset drains it, and sleepFor polls it until its deadline. Abort hooks live in
 * a list guarded by the mutex. A Hook erases its own entry under that same mutex, so it cannot
 * vanish while requestStop is running the aborts.
 */
#include "core/StopToken.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace cl::core {

StopToken::StopToken() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopToken::~StopToken() = default;

void StopToken::requestStop() {
    std::lock_guard lock(mutex_);
    // The exchange lets only the first request write, so the eventfd counter holds 1 until reset
    // reads it. The aborts below still run on every call.
    if (!stopped_.exchange(true, std::memory_order_acq_rel)) {
        const std::uint64_t one = 1;
        if (wakeFd_) (void)!::write(wakeFd_.get(), &one, sizeof one);
    }
    // The aborts run with the mutex held, and std::mutex is not recursive. So an abort must not
    // call onStop, or drop a Hook, on this same token.
    for (auto& abort : hooks_)
        if (abort) abort();
}

void StopToken::reset() {
    std::lock_guard lock(mutex_);
    std::uint64_t n = 0;
    // One read sets the eventfd counter back to zero. The descriptor is non-blocking, so with
    // nothing written the read returns at once.
    if (wakeFd_) (void)!::read(wakeFd_.get(), &n, sizeof n);
    stopped_.store(false, std::memory_order_release);
}

bool StopToken::sleepFor(std::chrono::milliseconds d) const {
    using Steady = std::chrono::steady_clock;
    const auto now = Steady::now();
    // A wait longer than the clock can count (a Sleep of billions of minutes) lasts until the
    // clock's last moment instead of overflowing into the past.
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::time_point::max() - now);
    const auto end = d < room ? now + d : Steady::time_point::max();
    for (;;) {
        // Once stopped, the eventfd stays readable, so each poll returns at once. This check, made
        // before every wait, is what ends the sleep.
        if (stopped()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now());
        if (left.count() <= 0) return true;
        pollfd p{wakeFd_.get(), POLLIN, 0};
        // poll takes an int: a longer wait is done in several.
        ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    }
}

StopToken::Hook StopToken::onStop(std::function<void()> abort) const {
    std::lock_guard lock(mutex_);
    // An abort run here is still stored, so a later requestStop runs it a second time.
    if (stopped() && abort) abort();
    hooks_.push_back(std::move(abort));
    // std::list iterators stay valid while other entries are added or erased, which is why the
    // Hook can keep one.
    return Hook(this, std::prev(hooks_.end()));
}

StopToken::Hook::Hook(Hook&& o) noexcept : token_(o.token_), it_(o.it_) {
    // A moved-from Hook has a null token, so its destructor and release do nothing.
    o.token_ = nullptr;
}

StopToken::Hook& StopToken::Hook::operator=(Hook&& o) noexcept {
    if (this != &o) {
        release();
        token_ = o.token_;
        it_ = o.it_;
        o.token_ = nullptr;
    }
    return *this;
}

StopToken::Hook::~Hook() {
    release();
}

void StopToken::Hook::release() {
    if (!token_) return;
    std::lock_guard lock(token_->mutex_);
    token_->hooks_.erase(it_);
    token_ = nullptr;
}

}  // namespace cl::core
