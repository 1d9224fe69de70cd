// What the protection tests share: a private prefix with a recording stand-in Tunewright,
// two real tinyproxies told apart by their Via names, an origin, and a free LocalPort.
#pragma once

#include <string>
#include <vector>

#include "tests/support/OriginServer.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"

namespace cl::test {

class ProtectionFixture : public PrefixTest {
  protected:
    void SetUp() override;

    // The command words Tunewright was started with so far, in order.
    std::vector<std::string> words() const;
    // Waits until word was started count times; false after the time-out.
    bool waitForWord(const std::string& word, int count = 1) const;
    static int countOf(const std::vector<std::string>& all, const std::string& word);

    // One GET of the origin's page through 127.0.0.1:LocalPort; the Via name of the proxy
    // that carried it ("" when the request did not reach the origin).
    std::string viaThroughRelay();
    // Whether something accepts connections on 127.0.0.1:port right now.
    static bool accepts(int port);

    // "127.0.0.1:PORT->Nowhere (anonymous)", a record as the proxy combo holds it.
    static std::string recordOf(const Tinyproxy& p) {
        return p.address() + "->Nowhere (anonymous)";
    }

    OriginServer origin_;
    Tinyproxy first_{world_.dir() + "/first", "ViaProxyName \"first\""};
    Tinyproxy second_{world_.dir() + "/second", "ViaProxyName \"second\""};
    int localPort_ = 0;
    std::string wordsFile_;
};

}  // namespace cl::test
