#include "ui/qt/BackgroundJob.h"

#include <QMetaObject>
#include <QObject>

namespace cl::ui {

BackgroundJob::BackgroundJob(QObject* receiver)
    : receiver_(receiver), alive_(std::make_shared<std::atomic<bool>>(true)) {}

BackgroundJob::~BackgroundJob() {
    *alive_ = false;
    wait();
}

void BackgroundJob::wait() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::run(std::function<void()> work, std::function<void()> then) {
    wait();
    running_ = true;
    const unsigned job = ++started_;
    thread_ =
        std::thread([this, job, alive = alive_, work = std::move(work), then = std::move(then)] {
            work();
            QMetaObject::invokeMethod(
                receiver_,
                [this, job, alive, then] {
                    if (!*alive) return;
                    // A later run() may have started a new thread meanwhile: that one is not done.
                    if (job == started_) {
                        wait();  // the thread has nothing left to do but end
                        running_ = false;
                    }
                    if (then) then();
                },
                Qt::QueuedConnection);
        });
}

}  // namespace cl::ui
