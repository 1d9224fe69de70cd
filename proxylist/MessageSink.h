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
};

}  // namespace cl::proxylist
