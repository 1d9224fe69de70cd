// Worker threads report changes far more often than a window can paint them: each report
// queues one refresh on the window's thread unless one is queued already, so a burst of
// reports costs one refresh and the last change is always shown.
#pragma once

#include <atomic>
#include <functional>

#include "ui/qt/AliveGuard.h"

class QObject;

namespace cl::ui {

class CoalescedRefresh {
  public:
    // refresh runs on receiver's thread.
    CoalescedRefresh(QObject* receiver, std::function<void()> refresh);
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    // A change happened. Any thread.
    void request();
    // No refresh runs any more, queued or requested later (the owner's destructor).
    void end() { guard_.end(); }

  private:
    QObject* receiver_;
    std::function<void()> refresh_;
    std::atomic<bool> queued_{false};
    AliveGuard guard_;
};

}  // namespace cl::ui
