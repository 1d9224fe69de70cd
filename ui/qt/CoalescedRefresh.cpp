#include "ui/qt/CoalescedRefresh.h"

namespace cl::ui {

CoalescedRefresh::CoalescedRefresh(QObject* receiver, std::function<void()> refresh)
    : receiver_(receiver), refresh_(std::move(refresh)) {}

void CoalescedRefresh::request() {
    if (queued_.exchange(true)) return;
    guard_.post(receiver_, [this] {
        // Cleared first: a change reported while refresh_ runs queues the next one.
        queued_ = false;
        refresh_();
    });
}

}  // namespace cl::ui
