// The browsers whose WebRTC Tunewright could not set when protection went on, because they
// were running (a Chromium-family browser, or Firefox left running on the warning's Cancel).
// Their WebRTC can still show web sites the real address; the leak check names them. Each
// configure writes the list afresh, an unconfigure clears it.
#pragma once

#include <string>
#include <vector>

namespace cl::browsercfg {

void setWebRtcExposed(const std::vector<std::string>& browsers);
std::vector<std::string> webRtcExposed();

}  // namespace cl::browsercfg
