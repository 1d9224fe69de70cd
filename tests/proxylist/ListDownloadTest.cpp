// The proxy list download against the real cloakline-webserver and scripted peers: the
// files of the refresh, failed downloads that keep the old lists, the error log line, the
// manual update with its regeneration request and the Tunewright starts around it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ListFiles.h"
#include "tests/support/CaptureServer.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/WebServer.h"

namespace cl {
namespace {

using namespace proxylist;
using namespace core::maker;
using namespace std::chrono_literals;
using test::CaptureServer;

constexpr const char* kBody = "127.0.0.1:3128->Germany<br />\n127.0.0.2:80->Germany<br />\n";
constexpr const char* kBodyCrLf =
    "127.0.0.1:3128->Germany<br />\r\n127.0.0.2:80->Germany<br />\r\n";

std::string fileText(const char* name) {
    return platform::readFile(listFilePath(name)).value_or("<missing>");
}

class ListDownloadTest : public test::PrefixTest {
  protected:
    void pointAt(int port) {
        core::RegStringValue(core::settings::kServerHost).Set("127.0.0.1:" + std::to_string(port));
    }
    void writeOldLists() {
        for (const char* f :
             {kFullProxyDriverListFile, kCLWebsiteFile, kAllProxiesFile, kProxyListFile})
            ASSERT_TRUE(platform::writeFileAtomic(listFilePath(f), std::string("old ") + f));
    }
    void expectOldLists(std::initializer_list<const char*> files) {
        for (const char* f : files)
            EXPECT_EQ(fileText(f), std::string("old ") + f) << f;
    }
    // A Tunewright that notes its command word, one per line.
    std::string fakeTunewright() {
        const std::string log = world_.dir() + "/tunewright.log";
        const std::string exe = listFilePath("Tunewright.exe");
        platform::Prefix::ensureCreated();
        EXPECT_TRUE(platform::writeFileAtomic(exe, "#!/bin/sh\necho \"$1\" >> " + log + "\n"));
        ::chmod(exe.c_str(), 0755);
        return log;
    }
    static std::string waitForLines(const std::string& log, std::size_t lines) {
        std::string text;
        for (int i = 0; i < 250; ++i) {
            text = platform::readFile(log).value_or("");
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(200ms);  // room for a start that should not come
        return platform::readFile(log).value_or("");
    }
};

TEST_F(ListDownloadTest, RefreshWritesTheThreeFilesWithCrLf) {
    test::WebServer::Options o;
    o.list = "127.0.0.2:80\n127.0.0.1:3128\n";
    test::WebServer ws(world_.dir(), o);
    ASSERT_TRUE(ws.running());
    EXPECT_EQ(listDownload(ws.url(kServerListPath)), kBodyCrLf);

    const auto r = listRefresh();
    EXPECT_TRUE(r.first);
    EXPECT_TRUE(r.second);
    EXPECT_EQ(fileText(kFullProxyDriverListFile), kBodyCrLf);
    EXPECT_EQ(fileText(kCLWebsiteFile), kBodyCrLf);
    EXPECT_EQ(fileText(kAllProxiesFile), std::string(kBodyCrLf) + kBodyCrLf);
    EXPECT_EQ(readRecordList(listFilePath(kCLWebsiteFile)).size(), 2u);
}

TEST_F(ListDownloadTest, FailedDownloadsKeepThePreviousFiles) {
    writeOldLists();
    const std::string ok = CaptureServer::response(200, kBody);
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::string full, website, all;
    } cases[] = {
        // The first download succeeds and the second fails: CLWebsite.txt stays, AllProxies.txt
        // holds the first body only.
        {"second cut", {ok, ""}, kBodyCrLf, "old CLWebsite.txt", kBodyCrLf},
        // An error page never becomes a list.
        {"server error",
         {CaptureServer::response(500, "<html>oops</html>\n")},
         "old FullProxyDriverList.txt",
         "old CLWebsite.txt",
         "old AllProxies.txt"},
        {"not found",
         {CaptureServer::response(404, "")},
         "old FullProxyDriverList.txt",
         "old CLWebsite.txt",
         "old AllProxies.txt"},
        // A page instead of a list (a captive portal's login page) is no list either, even
        // with a status of 200 and a "<br />" in it.
        {"login page",
         {CaptureServer::response(200,
                                  "<html><body>Welcome 10:30<br />Room: <input> "
                                  "<a href=\"http://portal:80/\">Log in</a><br /></html>\n")},
         "old FullProxyDriverList.txt",
         "old CLWebsite.txt",
         "old AllProxies.txt"},
        {"records without their ends",
         {CaptureServer::response(200, "127.0.0.1:3128->Germany\n")},
         "old FullProxyDriverList.txt",
         "old CLWebsite.txt",
         "old AllProxies.txt"},
        {"empty page",
         {CaptureServer::response(200, "")},
         "old FullProxyDriverList.txt",
         "old CLWebsite.txt",
         "old AllProxies.txt"},
        // One record is enough: the body is stored as received.
        {"one record",
         {CaptureServer::response(200, "proxy-1.example:80->Peru<br />\n<p>more</p>\n")},
         "proxy-1.example:80->Peru<br />\r\n<p>more</p>\r\n",
         "proxy-1.example:80->Peru<br />\r\n<p>more</p>\r\n",
         "proxy-1.example:80->Peru<br />\r\n<p>more</p>\r\nproxy-1.example:80->Peru<br "
         "/>\r\n<p>more</p>\r\n"},
    };
    for (const auto& c : cases) {
        writeOldLists();
        CaptureServer server(c.answers);
        pointAt(server.port());
        listRefresh();
        EXPECT_EQ(fileText(kFullProxyDriverListFile), c.full) << c.name;
        EXPECT_EQ(fileText(kCLWebsiteFile), c.website) << c.name;
        EXPECT_EQ(fileText(kAllProxiesFile), c.all) << c.name;
        EXPECT_EQ(server.requests().size(), 2u) << c.name;
        EXPECT_EQ(
            server.requests()[0].rfind(std::string("GET ") + kServerListPath + " HTTP/1.1\r\n", 0),
            0u);
    }
    // Nobody listening.
    writeOldLists();
    { pointAt(CaptureServer("").port()); }
    const auto r = listRefresh();
    EXPECT_FALSE(r.first || r.second);
    expectOldLists({kFullProxyDriverListFile, kCLWebsiteFile, kAllProxiesFile});
}

// A refresh or a manual update stopped while the server says nothing (the program's exit)
// ends at once, leaves every list as it was and logs no failed download.
TEST_F(ListDownloadTest, AStopCutsARefreshOrAnUpdateAndKeepsTheLists) {
    core::RegDwordValue(core::settings::kErrLogging).Set(1);
    CaptureServer server("", /*silent=*/true);
    pointAt(server.port());
    const auto stopOnceAsked = [&](core::StopToken& stop, std::size_t requests) {
        while (server.requests().size() < requests)
            std::this_thread::sleep_for(10ms);
        stop.requestStop();
    };
    writeOldLists();
    {
        core::StopToken stop;
        std::thread stopper(stopOnceAsked, std::ref(stop), 1);
        const auto r = listRefresh(&stop);
        stopper.join();
        EXPECT_FALSE(r.first || r.second);
    }
    {
        core::StopToken stop;
        RegenerationWorker worker;
        std::thread stopper(stopOnceAsked, std::ref(stop), 2);
        EXPECT_FALSE(manualUpdate(worker, {}, &stop));
        stopper.join();
        worker.join();
    }
    expectOldLists({kFullProxyDriverListFile, kCLWebsiteFile, kAllProxiesFile, kProxyListFile});
    EXPECT_FALSE(platform::readFile(listFilePath(kDownloadLogFile)));
    EXPECT_EQ(server.requests().size(), 2u);  // no second list, no regeneration request
}

TEST_F(ListDownloadTest, ErrLoggingWritesOneLinePerFailedListDownload) {
    CaptureServer server(CaptureServer::response(500, "no"));
    pointAt(server.port());
    listRefresh();
    EXPECT_FALSE(platform::readFile(listFilePath(kDownloadLogFile)));  // ErrLogging 0

    core::RegDwordValue(core::settings::kErrLogging).Set(1);
    listRefresh();
    const std::string log = fileText(kDownloadLogFile);
    const std::regex line(
        "\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{1,2}:\\d{1,2}\tCannot connect to server\t"
        "CL is unable to contact the proxy list\r\n");
    EXPECT_TRUE(std::regex_match(log, std::regex("(" + std::string("\\d[^\n]*\n") + "){2}")))
        << log;
    EXPECT_TRUE(std::regex_search(log, line)) << log;

    std::tm t{};
    t.tm_mday = 9;
    t.tm_mon = 0;
    t.tm_year = 126;
    t.tm_hour = 3;
    t.tm_min = 7;
    t.tm_sec = 5;
    EXPECT_EQ(downloadErrorLine(t),
              "9/1/2026 3:7:5\tCannot connect to server\tCL is unable to contact the proxy list");
}

TEST_F(ListDownloadTest, ManualUpdateFillsProxyListAndAsksForRegeneration) {
    test::WebServer::Options o;
    o.list = "127.0.0.1:3128\n";
    test::WebServer ws(world_.dir(), o);
    ASSERT_TRUE(ws.running());
    const std::string log = fakeTunewright();

    RegenerationWorker worker;
    std::vector<int> steps;
    EXPECT_TRUE(manualUpdate(worker, [&](int p) { steps.push_back(p); }));
    worker.join();
    EXPECT_EQ(steps, (std::vector<int>{20, 40, 60, 80, 100}));
    EXPECT_EQ(fileText(kProxyListFile), "127.0.0.1:3128->Germany<br />\r\n");
    // The server logs a request once it has answered it.
    const std::string regenerated = std::string("GET ") + kRegenerationPath + " 200";
    std::string requests;
    for (int i = 0; i < 250 && requests.find(regenerated) == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
        requests = platform::readFile(ws.logFile()).value_or("");
    }
    EXPECT_NE(requests.find(regenerated), std::string::npos) << requests;
    // Protection off: Internet Explorer is taken off the relay, and not put back.
    EXPECT_EQ(waitForLines(log, 1), "6IE_unconfig\n");

    // Protection on: put back after the download. A failed download keeps proxylist.txt.
    core::RegDwordValue(core::settings::kUseProxy).Set(1);
    ws.stop();
    EXPECT_FALSE(manualUpdate(worker));
    worker.stop();
    EXPECT_EQ(fileText(kProxyListFile), "127.0.0.1:3128->Germany<br />\r\n");
    // Tunewright is never waited for, so two starts may note their words in either order.
    auto lines = platform::split(waitForLines(log, 3), '\n');
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"", "5IE_config", "6IE_unconfig", "6IE_unconfig"}));

    // A page instead of a list keeps proxylist.txt as well.
    {
        CaptureServer portal(CaptureServer::response(200, "<html>Log in first</html>\n"));
        pointAt(portal.port());
        EXPECT_FALSE(manualUpdate(worker));
        worker.stop();
        EXPECT_EQ(fileText(kProxyListFile), "127.0.0.1:3128->Germany<br />\r\n");
    }
}

TEST_F(ListDownloadTest, StopCutsARunningRegeneration) {
    CaptureServer silent("", /*silent=*/true);
    pointAt(silent.port());
    RegenerationWorker worker;
    worker.start();
    while (silent.requests().empty())
        std::this_thread::sleep_for(10ms);
    worker.start();  // a second run cuts the first
    while (silent.requests().size() < 2)
        std::this_thread::sleep_for(10ms);
    worker.stop();  // returns although the server never answers
}

}  // namespace
}  // namespace cl
