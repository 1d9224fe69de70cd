// What the Home page's list models need from the other subsystems, as small interfaces:
// the single-proxy test window and the re-test of the tested list (proxy tester), and the
// protection controller's operations. The desktop program and cloakline-cli bind the real
// ones; tests bind fakes.
#pragma once

#include <chrono>
#include <string>

namespace cl::proxylist {

class TestedList;

// Dialog end results, as the test window reports them.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

class ProxyTester {
  public:
    virtual ~ProxyTester() = default;
    // Runs the modal test window on the proxy text ("host:port") and returns how it ended
    // (kDialogOk, kDialogCancel, or 0 when it could not be shown). The window leaves FAIL,
    // TMPResponseTime and TMPDownloadSpeed in the settings for the caller to read.
    virtual int runTestWindow(const std::string& proxy) = 0;
    // Starts re-testing every row of the list on a thread of its own and returns at once;
    // false when it refuses (a run still going). The worker saves the list when it is done.
    virtual bool startRetestAll(TestedList& list) = 0;
};

class ProtectionControl {
  public:
    virtual ~ProtectionControl() = default;
    // After a failed or abandoned single-proxy test: put the proxy in use back, or give the
    // browsers their direct connection when protection is off.
    virtual void reapply() = 0;
    // Switches the relay's upstream proxy to the one the text names (a record or an address,
    // its kind and user kept); the relay keeps listening.
    virtual void setUpstream(const std::string& proxyText) = 0;
};

// The Home page's rotation timer: changes the proxy in use every AutoTimer minutes.
class RotationTimer {
  public:
    virtual ~RotationTimer() = default;
    virtual void start(std::chrono::milliseconds period) = 0;
    virtual void stop() = 0;
};

}  // namespace cl::proxylist
