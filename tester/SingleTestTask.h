// The test of one proxy behind the test window: connect time and download speed, shown
// step by step, with the results left in FAIL, TMPResponseTime and TMPDownloadSpeed for the
// tested list.
#pragma once

#include <string>

#include "core/WorkerThread.h"

namespace cl::tester {

class ProxyTestWindowModel;

// The window's texts, spelled as the window shows them.
inline constexpr const char* kRowInitializing = "Initializning connection";
inline constexpr const char* kRowResponseTime = "Response Time";
inline constexpr const char* kRowDownloadSpeed = "Download speed";
inline constexpr const char* kRowDone = "Done";
inline constexpr const char* kRowNotAvailable = "Proxy server is NOT AVAILABLE";
inline constexpr const char* kResponseFailure = "Connection Failure";
// The row that says why a proxy failed (or, for one that passed, that it refuses HTTPS).
inline constexpr const char* kRowReason = "Reason";
inline constexpr const char* kStatusInitializing = "Initializing connection.";
inline constexpr const char* kStatusEstablishing = "Establishing Connection";
inline constexpr const char* kStatusConnecting = "Connecting to the proxy server";
inline constexpr const char* kStatusAcquiring = "Acquiring download speed.";
inline constexpr const char* kStatusDone = "Done";
inline constexpr const char* kStatusFailedConnect = "The connection couldn't be esablished.";
// The tested list's not-available mark.
inline constexpr const char* kNAShort = "N/A";

class SingleTestTask : public core::WorkerThread {
  public:
    SingleTestTask(ProxyTestWindowModel& window, std::string proxy);
    ~SingleTestTask() override;

    // The window's response for a speed text: a speed that shows as 0.00 reads "0.0001 KB/s".
    static std::string shownSpeed(const std::string& speed);

  protected:
    int Run(int param) override;

  private:
    // reason: the row naming why, after the failure rows ("" for none).
    int fail(const std::string& reason = {});

    ProxyTestWindowModel& window_;
    std::string proxy_;
};

}  // namespace cl::tester
