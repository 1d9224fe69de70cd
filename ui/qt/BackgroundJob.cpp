#include "ui/qt/BackgroundJob.h"

namespace cl::ui {

BackgroundJob::BackgroundJob(QObject* receiver) : receiver_(receiver) {}

BackgroundJob::~BackgroundJob() {
    guard_.end();
    stop();
}

void BackgroundJob::wait() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::stop() {
    requestStop();
    wait();
}

void BackgroundJob::run(std::function<void()> work, std::function<void()> then) {
    run([work = std::move(work)](const core::StopToken&) { work(); }, std::move(then));
}

void BackgroundJob::run(std::function<void(const core::StopToken&)> work,
                        std::function<void()> then) {
    wait();
    stop_.reset();  // no thread uses the token now
    running_ = true;
    const unsigned job = ++started_;
    thread_ = std::thread([this, job, work = std::move(work), then = std::move(then)] {
        work(stop_);
        guard_.post(receiver_, [this, job, then] {
            // A later run() may have started a new thread meanwhile: that one is not done.
            if (job == started_) {
                wait();  // the thread has nothing left to do but end
                running_ = false;
            }
            if (then) then();
        });
    });
}

}  // namespace cl::ui
