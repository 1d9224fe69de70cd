// What Tunewright could not do when protection went on, for the leak check to name: the
// browsers (or Firefox-family profiles) whose WebRTC stays exposed, and the Chromium-family
// browsers that go direct because the desktop's settings do not reach them and their own could
// not be set. Both because the browser was running, or its file could not be written. Each
// configure writes the lists afresh, an unconfigure clears them.
#pragma once

#include <string>
#include <vector>

namespace cl::browsercfg {

void setWebRtcExposed(const std::vector<std::string>& browsers);
std::vector<std::string> webRtcExposed();

void setProxyDirect(const std::vector<std::string>& browsers);
std::vector<std::string> proxyDirect();

}  // namespace cl::browsercfg
