// Starting Tunewright around the tests: Cloakline's own test traffic must not pass the
// relay, so Internet Explorer gets a direct connection while tests run and the relay back
// afterwards when protection is on.
#pragma once

namespace cl::tester {

inline constexpr const char* kTunewrightIEConfig = "5IE_config";
inline constexpr const char* kTunewrightIEUnconfig = "6IE_unconfig";

// Starts AppPath + "Tunewright.exe" with the command word, hidden, without waiting. A
// missing program is a silent no-op.
void startTunewrightHidden(const char* word);

}  // namespace cl::tester
