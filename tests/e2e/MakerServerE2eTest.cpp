// The maker's server as a maker deploys it and a user meets it, on an Internet played by
// network namespaces: the server on a "public" address of its own (its public URL on it), each
// proxy on another (tinyproxies that are anonymous, transparent, high-anonymous, ask for a
// password or refuse CONNECT, a listener that says nothing, microsocks speaking SOCKS5), and
// the desktop on one more, whose ServerHost names the server. From the desktop's side the real
// programs download the gathered list, run the Proxy Driver, enable through a proxy and change
// the IP address.
//
// The launcher runs this binary again in private network, mount and process namespaces whose
// setup builds that world: a bridge, and one namespace per party joined to it. Inside, the
// steps are tests of their own over one world; whatever still runs at the end dies with it.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Installation.h"
#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/SqlStmt.h"
#include "platform/base/UniqueFd.h"
#include "platform/services/Services.h"
#include "proxylist/ListFiles.h"
#include "tests/support/DummyProcess.h"
#include "tests/support/FakeTunewright.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSubnet = "10.60.0.";
constexpr const char* kServerNs = "maker";
constexpr int kServerHost = 2;
constexpr const char* kDesktopNs = "desk";
constexpr int kDesktopHost = 100;
constexpr int kProxyPort = 3128;

std::string address(int host) {
    return kSubnet + std::to_string(host);
}

// One proxy of the world: its namespace, its address's last number and port, what it runs
// and what the server is to make of it.
struct Candidate {
    const char* ns;
    int host;
    int port;
    const char* country;
    const char* tinyproxyConfig;  // nullptr: not a tinyproxy
    const char* tag;              // the list's anonymity tag; nullptr: never listed
    bool https;                   // carries CONNECT to the server's banner
};

const std::vector<Candidate> kCandidates = {
    {"anonymous", 11, kProxyPort, "France", "", " (anonymous)", true},
    {"transparent", 12, kProxyPort, "Brazil", "XTinyproxy Yes", "", true},
    {"elite", 13, kProxyPort, "Japan", "DisableViaHeader Yes", " (high-anonymous)", true},
    {"noconnect", 14, kProxyPort, "Canada", "ConnectPort 8443", " (anonymous)", false},
    {"password", 15, kProxyPort, "Chile", "BasicAuth someone secret", nullptr, false},
    {"silent", 16, kProxyPort, "Peru", nullptr, nullptr, false},
    {"socks", 17, 1080, "Ghana", nullptr, nullptr, false},
};

std::string proxyOf(const Candidate& c) {
    return address(c.host) + ":" + std::to_string(c.port);
}

// The shell commands that build the world before the inner run starts: a bridge holding
// 10.60.0.1 (the test's own place), and one namespace per party with its address on it.
std::string worldSetup() {
    std::string s =
        "mkdir -p /run/netns && mount -t tmpfs tmpfs /run/netns && "
        "ip link add clbr0 type bridge && ip addr add " +
        address(1) + "/24 dev clbr0 && ip link set clbr0 up";
    std::vector<std::pair<std::string, int>> parties = {{kServerNs, kServerHost},
                                                        {kDesktopNs, kDesktopHost}};
    for (const auto& c : kCandidates)
        parties.emplace_back(c.ns, c.host);
    for (const auto& [ns, host] : parties) {
        const std::string n = std::to_string(host), outer = "clv" + n, inner = "clp" + n;
        s += " && ip netns add " + ns + " && ip link add " + outer + " type veth peer name " +
             inner + " netns " + ns + " && ip link set " + outer + " master clbr0 up && ip -n " +
             ns + " addr add " + address(host) + "/24 dev " + inner + " && ip -n " + ns +
             " link set " + inner + " up && ip -n " + ns + " link set lo up";
    }
    return s;
}

std::vector<std::string> inNamespace(const std::string& ns, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
    return argv;
}

RunResult onDesktop(std::vector<std::string> args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    args.insert(args.begin(), programPath("cloakline-cli"));
    return run(inNamespace(kDesktopNs, args), "", timeout);
}

// True once host:port accepts a connection from the test's place on the bridge.
bool accepting(const std::string& host, int port, std::chrono::milliseconds bound = 10s) {
    return eventually(
        [&] {
            const platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
            return ::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        },
        bound);
}

// A listening socket made in namespace ns (from a thread that enters it): it accepts in the
// kernel and never says a word, the silent proxy.
platform::UniqueFd silentListener(const std::string& ns, const std::string& host, int port) {
    int fd = -1;
    std::thread([&] {
        const platform::UniqueFd net(::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        if (net.get() < 0 || ::setns(net.get(), CLONE_NEWNET) != 0) return;
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 64) == 0)
            fd = s;
        else if (s >= 0)
            ::close(s);
    }).join();
    return platform::UniqueFd(fd);
}

// The lines of a text (ended by a line feed or CR LF), without the empty ones.
std::set<std::string> linesOf(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.insert(line);
    }
    return out;
}

// Everything the steps share, built once: the prefix and HOME of the desktop, the proxies, the
// server after its first gathering round.
struct World {
    TempPrefix prefix;
    std::string dir = prefix.dir();
    std::string state = dir + "/state";
    std::string serverLog = dir + "/server.log";
    std::vector<Process> programs;
    platform::UniqueFd silent;
    std::unique_ptr<FakeTunewright> tunewright;
    std::string failure;  // why the world could not be built

    World() {
        clearProxyEnvironment();
        scopeProcessesToThisTest();
        tunewright = std::make_unique<FakeTunewright>(dir);
        if (!startProxies() || !startServer()) return;
        // The desktop's side: the server named as a user names it.
        const auto set = onDesktop({"server", "set", address(kServerHost)});
        if (set.out.find("It answers with a proxy list.") == std::string::npos)
            failure = "server set: " + set.out + set.err;
    }

    bool startProxies() {
        for (const auto& c : kCandidates) {
            const std::string host = address(c.host);
            if (c.tinyproxyConfig) {
                const std::string conf = dir + "/" + c.ns + ".conf";
                platform::writeFileAtomic(conf, "Port " + std::to_string(c.port) + "\nListen " +
                                                    host + "\nTimeout 30\nMaxClients 64\nAllow " +
                                                    kSubnet + "0/24\nLogLevel Critical\n" +
                                                    c.tinyproxyConfig + "\n");
                programs.emplace_back(inNamespace(c.ns, {"tinyproxy", "-d", "-c", conf}), "",
                                      dir + "/" + c.ns + ".log");
            } else if (std::string(c.ns) == "socks") {
                programs.emplace_back(
                    inNamespace(c.ns, {"microsocks", "-i", host, "-p", std::to_string(c.port)}));
            } else {
                silent = silentListener(c.ns, host, c.port);
                if (silent.get() < 0) return fail(std::string("no listener in ") + c.ns);
            }
            if (!accepting(host, c.port)) return fail(std::string(c.ns) + " did not come up");
        }
        return true;
    }

    bool startServer() {
        std::string sources, countries;
        for (const auto& c : kCandidates) {
            sources += proxyOf(c) + "\n";
            countries += address(c.host) + " " + c.country + "\n";
        }
        const std::string list = dir + "/candidates.txt", countriesFile = dir + "/countries.txt";
        platform::writeFileAtomic(list, sources);
        platform::writeFileAtomic(countriesFile, countries);
        // Short steps and a few tests at once; no rate limit for the steps' many requests.
        const std::string server = address(kServerHost);
        const std::vector<std::string> argv = {programPath("cloakline-webserver"),
                                               "--listen",
                                               server + ":80",
                                               "--public-url",
                                               "http://" + server,
                                               "--list",
                                               list,
                                               "--state",
                                               state,
                                               "--countries",
                                               countriesFile,
                                               "--concurrency",
                                               "4",
                                               "--connect-timeout",
                                               "2",
                                               "--test-timeout",
                                               "3",
                                               "--rate-limit",
                                               "0"};
        programs.emplace_back(inNamespace(kServerNs, argv), "", serverLog);
        // The first round's end is its log line.
        const std::string done = "tested " + std::to_string(kCandidates.size()) + " of " +
                                 std::to_string(kCandidates.size());
        if (!eventually([&] { return log().find(done) != std::string::npos; }, 60s))
            return fail("no gathering round ended: " + log());
        return true;
    }

    std::string log() const { return platform::readFile(serverLog).value_or(""); }

    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    ~World() {
        // The service a step may have left, before the prefix it lives in goes.
        platform::Services::stop(core::kServiceName, 5s);
        for (auto& p : programs)
            p.stop();
    }
};

class MakerServerE2eInside : public ::testing::Test {
  public:
    static void SetUpTestSuite() { world_ = new World; }
    static void TearDownTestSuite() {
        delete world_;
        world_ = nullptr;
    }

    static World& world() { return *world_; }

  protected:
    void SetUp() override { ASSERT_TRUE(world_->failure.empty()) << world_->failure; }

  private:
    static World* world_;
};

World* MakerServerE2eInside::world_ = nullptr;

// The server's list holds exactly the proxies that carry a GET, with the anonymity each one
// showed and its country; the verdicts say which ones carry HTTPS; the desktop downloads it.
void gatheredList() {
    World& w = MakerServerE2eInside::world();
    std::set<std::string> expected;
    for (const auto& c : kCandidates)
        if (c.tag)
            expected.insert(proxyOf(c) + "->" + c.country + c.tag + " <supports POST><br />");
    const auto file = platform::readFile(w.state + "/sortedproxylist.txt");
    ASSERT_TRUE(file) << w.log();
    EXPECT_EQ(linesOf(*file), expected) << w.log();

    std::map<std::string, bool> https;
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2((w.state + "/store.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    {
        platform::SqlStmt s(db, "SELECT host, port, https FROM verdicts");
        while (s.step() == SQLITE_ROW)
            https[s.text(0) + ":" + std::to_string(s.integer(1))] = s.integer(2) != 0;
    }
    sqlite3_close(db);
    for (const auto& c : kCandidates) {
        if (!c.tag) continue;
        EXPECT_EQ(https[proxyOf(c)], c.https) << c.ns;
    }

    const auto refresh = onDesktop({"lists", "refresh"});
    EXPECT_EQ(refresh.exitCode, 0) << refresh.out << refresh.err;
    EXPECT_EQ(
        linesOf(
            platform::readFile(proxylist::listFilePath(proxylist::kCLWebsiteFile)).value_or("")),
        expected);
}

// The table drive prints, by the proxy in its first column: each row's cells by the heading's
// columns.
std::map<std::string, std::map<std::string, std::string>> driverTable(const std::string& out) {
    static const char* const kColumns[] = {"Proxy:Port",   "Details",       "Status",
                                           "Available",    "Response Time", "Download Speed",
                                           "Supports Post"};
    std::map<std::string, std::map<std::string, std::string>> table;
    std::istringstream in(out);
    std::vector<std::size_t> at;
    for (std::string line; std::getline(in, line);) {
        if (at.empty()) {
            if (line.rfind(kColumns[0], 0) != 0) continue;
            for (const char* c : kColumns)
                at.push_back(line.find(c));
            continue;
        }
        // The table ends where the lines stop naming a proxy.
        if (line.substr(0, line.find(' ')).find(':') == std::string::npos) break;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < at.size(); ++i) {
            const std::string cell =
                at[i] < line.size()
                    ? line.substr(at[i], i + 1 < at.size() ? at[i + 1] - at[i] : line.npos)
                    : "";
            row[kColumns[i]] = cell.substr(0, cell.find_last_not_of(' ') + 1);
        }
        table[row[kColumns[0]]] = row;
    }
    return table;
}

// The Proxy Driver over the server's list: each listed proxy's row shows its speed, the
// country, the anonymity the judge saw from the desktop's requests, and whether it carries
// HTTPS.
void proxyDriverRows() {
    const auto drive = onDesktop({"drive", "--countries", "all", "--threads", "4"}, 120s);
    ASSERT_EQ(drive.exitCode, 0) << drive.out << drive.err;
    auto table = driverTable(drive.out);
    std::size_t listed = 0;
    for (const auto& c : kCandidates)
        listed += c.tag != nullptr;
    EXPECT_EQ(table.size(), listed) << drive.out;
    for (const auto& c : kCandidates) {
        if (!c.tag) continue;
        SCOPED_TRACE(c.ns);
        auto& row = table[proxyOf(c)];
        EXPECT_EQ(row["Details"], std::string(c.country) + c.tag + (c.https ? "" : " <no HTTPS>"))
            << drive.out;
        EXPECT_EQ(row["Status"], "Tested");
        EXPECT_EQ(row["Available"], "Available");
        EXPECT_NE(row["Response Time"].find(" millisecs"), std::string::npos) << drive.out;
        const std::string speed = row["Download Speed"];
        EXPECT_TRUE(speed.size() > 5 && speed.ends_with(" KB/s") && std::isdigit(speed[0]))
            << drive.out;
        EXPECT_EQ(row["Supports Post"], "Yes");
    }
}

// Enable through the anonymous proxy: the leak check says "OK" with that proxy's address.
void enableSaysOk() {
    World& w = MakerServerE2eInside::world();
    const Candidate& proxy = kCandidates[0];
    const std::string out = w.dir + "/protect.out";
    Process protect(
        inNamespace(kDesktopNs, {programPath("cloakline-cli"), "protect", proxyOf(proxy)}), out,
        w.dir + "/protect.err");
    const std::string ok =
        "cloakline-cli protect: OK - web sites see " + address(proxy.host) + "\n";
    const bool said = eventually(
        [&] { return platform::readFile(out).value_or("").find(ok) != std::string::npos; }, 30s);
    ASSERT_EQ(::kill(protect.pid(), SIGTERM), 0);
    const auto status = protect.wait(20s);
    EXPECT_TRUE(said) << platform::readFile(out).value_or("")
                      << platform::readFile(w.dir + "/protect.err").value_or("");
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Change IP in automatic mode: the service picks one of the listed proxies, and web sites see
// its address; Restore IP gives the direct connection back.
void changeIpPicksOne() {
    ASSERT_EQ(onDesktop({"service", "status"}).exitCode, 0);  // the first start registers it
    const auto change = onDesktop({"auto", "change"}, 120s);
    ASSERT_EQ(change.exitCode, 0) << change.out << change.err;
    bool picked = false;
    for (const auto& c : kCandidates) {
        if (!c.tag || change.out.find("Proxy in use: " + proxyOf(c) + "\n") == std::string::npos)
            continue;
        picked = true;
        EXPECT_NE(change.out.find("Visible IP Address: " + address(c.host) + "\n"),
                  std::string::npos)
            << change.out;
    }
    EXPECT_TRUE(picked) << change.out << change.err;
    const auto restore = onDesktop({"auto", "restore"}, 60s);
    EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
    EXPECT_NE(restore.out.find("Visible IP Address: " + address(kDesktopHost) + "\n"),
              std::string::npos)
        << restore.out;
}

class Step : public MakerServerE2eInside {
  public:
    explicit Step(void (*body)()) : body_(body) {}
    void TestBody() override { body_(); }

  private:
    void (*body_)();
};

// Inside the namespaces the steps are tests of their own, in this order; outside there is
// only the launcher.
[[maybe_unused]] const bool kStepsRegistered = [] {
    if (!insideLoopbackNamespace()) return false;
    const std::pair<const char*, void (*)()> steps[] = {
        {"GatheredListHoldsTheProxiesThatCarryAGet", gatheredList},
        {"ProxyDriverRowsShowSpeedCountryAndAnonymity", proxyDriverRows},
        {"EnableThroughOneSaysOkWithItsAddress", enableSaysOk},
        {"ChangeIpPicksOne", changeIpPicksOne},
    };
    for (const auto& [name, body] : steps)
        ::testing::RegisterTest(
            "MakerServerE2eInside", name, nullptr, nullptr, __FILE__, __LINE__,
            [body = body]() -> MakerServerE2eInside* { return new Step(body); });
    return true;
}();

TEST(MakerServerE2eTest, InNamespaces) {
    if (insideLoopbackNamespace()) return;  // the launcher itself is never a step
    for (const char* program : {"tinyproxy", "microsocks"})
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed";
    const auto run = runInLoopbackNamespace("MakerServerE2eInside.*", worldSetup(), {}, 200s);
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
}

}  // namespace
}  // namespace cl::test
