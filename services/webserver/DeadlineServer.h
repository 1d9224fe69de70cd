// A cpp-httplib server that gives each request a deadline as a whole: its head and body must
// arrive within requestTimeout of the moment the server began to wait for it (the accept, or
// the end of the previous answer on a kept-alive connection). The library's own time-out
// bounds each read alone, so a client that trickles a byte now and then would hold a worker
// for as long as it liked.
#pragma once

#include <httplib.h>

#include <chrono>

namespace cl::webserver {

class DeadlineServer : public httplib::Server {
  public:
    explicit DeadlineServer(std::chrono::milliseconds requestTimeout)
        : requestTimeout_(requestTimeout) {}

  private:
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::milliseconds requestTimeout_;
};

}  // namespace cl::webserver
