// Fakes of the services the list models use (test window, controller, timer, messages):
// they record what was asked of them. The lists themselves are always the real ones.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "proxylist/HomeServices.h"
#include "proxylist/MessageSink.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

struct FakeMessages : MessageSink {
    std::vector<std::string> shown;
    void showMessage(const std::string& text) override { shown.push_back(text); }
};

// A test window that ends with a chosen result and leaves chosen values in the settings.
struct FakeTester : ProxyTester {
    int result = kDialogOk;
    bool fail = false;
    bool noHttps = false;  // passes, but refuses CONNECT
    std::string responseTime = "12.50 millisecs";
    std::string downloadSpeed = "64.00 KB/s";
    std::vector<std::string> tested;
    int retestStarts = 0;

    int runTestWindow(const std::string& proxy) override {
        tested.push_back(proxy);
        namespace st = core::settings;
        core::RegDwordValue(st::kFAIL).Set(fail ? 1 : 0);
        core::RegStringValue(st::kTMPResponseTime).Set(fail ? "" : responseTime);
        core::RegStringValue(st::kTMPDownloadSpeed).Set(fail ? "" : downloadSpeed);
        core::RegDwordValue(st::kTMPNoHttps).Set(!fail && noHttps ? 1 : 0);
        return result;
    }
    bool startRetestAll(TestedList&) override {
        ++retestStarts;
        return true;
    }
};

struct FakeControl : ProtectionControl {
    int reapplied = 0;
    std::vector<std::pair<std::string, int>> upstreams;
    void reapply() override { ++reapplied; }
    std::vector<std::string> upstreamTexts;
    void setUpstream(const std::string& proxyText) override {
        upstreams.emplace_back(hostOf(proxyText), portOf(proxyText));
        upstreamTexts.push_back(proxyText);
    }
};

struct FakeTimer : RotationTimer {
    bool running = false;
    std::chrono::milliseconds period{0};
    void start(std::chrono::milliseconds p) override {
        running = true;
        period = p;
    }
    void stop() override { running = false; }
};

}  // namespace cl::proxylist
