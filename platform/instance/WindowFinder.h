// Finding a top-level window by its title from another process, and asking it to come to the
// front. A window that wants to be found registers its title: it gets a local socket in the
// prefix's run/ folder that answers "title" with the title and "show" by calling its show
// callback. Several windows may share a title; the finder takes the first that answers.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

class WindowRegistration {
  public:
    // onShow runs on the registration's own thread; a GUI hands it to its event loop.
    WindowRegistration(std::string title, std::function<void()> onShow);
    // Stops answering and removes the socket; onShow is not called after this returns.
    ~WindowRegistration();
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;

    bool active() const { return listenFd_.valid(); }
    const std::string& title() const { return title_; }

  private:
    void serve();

    std::string title_;
    std::function<void()> onShow_;
    std::string socketPath_;
    UniqueFd listenFd_;
    UniqueFd wakeRead_;  // the pipe that ends serve()
    UniqueFd wakeWrite_;
    std::thread thread_;
};

// True when a window of that title is registered and answers.
bool findWindow(std::string_view title);
// Asks the first window of that title to show itself and come to the front; true when one did.
bool showWindow(std::string_view title);

}  // namespace cl::platform
