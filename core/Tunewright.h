// Starting Tunewright (AppPath + "Tunewright.exe") with one command word, and the bracket
// around Cloakline's own requests: Internet Explorer off the relay before, back after.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cl::core {

// The program's file name in the application folder, the name every start and the update use.
inline constexpr const char* kTunewrightFile = "Tunewright.exe";

// AppPath + "Tunewright.exe" (the prefix's app folder when AppPath is absent).
std::string tunewrightPath();
// Starts it with the word, without waiting. False, with a line on stderr, when it cannot.
bool startTunewright(std::string_view commandWord);
// The same without a word on stderr when no Tunewright is installed (a bare prefix, the
// command line): for the starts around Cloakline's own requests.
bool startTunewrightIfInstalled(std::string_view commandWord);

// The bracket: "6IE_unconfig" when made, "5IE_config" when it ends while UseProxy is 1.
class OwnTrafficScope {
  public:
    using Start = std::function<void(const char* word)>;
    // start: how a word is started (default: startTunewrightIfInstalled).
    explicit OwnTrafficScope(Start start = {});
    ~OwnTrafficScope() { end(); }
    OwnTrafficScope(const OwnTrafficScope&) = delete;
    OwnTrafficScope& operator=(const OwnTrafficScope&) = delete;

    // Ends the bracket now; later calls and the destructor do nothing.
    void end();

  private:
    Start start_;
    bool open_ = true;
};

}  // namespace cl::core
