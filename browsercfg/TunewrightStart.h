// Starting Tunewright from Cloakline: AppPath + "Tunewright.exe" with one command word, through
// the shell's "open", never waited for.
#pragma once

#include <string_view>

namespace cl::browsercfg {

inline constexpr const char* kTunewrightFile = "Tunewright.exe";

// True when the program could be started.
bool startTunewright(std::string_view commandWord);

}  // namespace cl::browsercfg
