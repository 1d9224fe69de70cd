// Where the list models send the messages they show. The desktop program passes its modal
// message box; cloakline-cli prints; tests collect.
#pragma once

#include <string>

namespace cl::proxylist {

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Shows one message to the user (modal where there is a window); returns when it is gone.
    virtual void showMessage(const std::string& text) = 0;
    // The same for a message that reports a failure, or asks the user to correct an input; a
    // window marks it so (its icon). A sink that does not tell them apart shows them plainly.
    virtual void showError(const std::string& text) { showMessage(text); }
    virtual void showWarning(const std::string& text) { showMessage(text); }
};

}  // namespace cl::proxylist
