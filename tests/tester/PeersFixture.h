// The world of the tester's live tests: a real web server (the judge) and a real tinyproxy,
// AppPath in the prefix, a short HTTP bound, and an address where nothing listens.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "tests/support/Net.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl::test {

class PeersTest : public PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web_.running());
        ASSERT_TRUE(proxy_.running());
        appDir_ = world_.prefix() + "/app/";
        core::RegStringValue(core::settings::kAppPath).Set(appDir_);
        core::RegDwordValue(core::settings::kTestHttpTimeOut).Set(700);
        closed_ = "127.0.0.1:" + std::to_string(freePort());
    }
    WebServer web_{world_.dir() + "/web"};
    Tinyproxy proxy_{world_.dir() + "/tinyproxy"};
    std::string appDir_, closed_;
};

}  // namespace cl::test
