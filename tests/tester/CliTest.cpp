// cloakline-cli test and drive against the real web server and a real tinyproxy.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/Cli.h"
#include "tests/support/Keyring.h"
#include "tests/support/Net.h"
#include "tests/support/PortProgram.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
#include "tests/tester/PeersFixture.h"

namespace cl::test {
namespace {
namespace settings = core::settings;

// CliTest gets its peers from PeersTest: proxy_ is a working proxy (its Details line reads
// "Germany (anonymous)"), closed_ is an address that refuses connections, and appDir_ is the
// folder of list files that the CLI reads and writes.
class CliTest : public PeersTest {
  protected:
    // Each call runs the cloakline-cli program as a separate process. The usage test further down
    // builds its own launcher instead, because it runs without this fixture.
    static RunResult cli(std::vector<std::string> args) { return runCli(std::move(args)); }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The words of the output line that begins (after blanks) with first, joined by one blank.
std::string lineOf(const std::string& out, const std::string& first) {
    // Walks the output one line at a time. A final line with no newline is still read, because end
    // falls back to out.size() and pos then moves past the end, which stops the loop.
    std::size_t pos = 0;
    while (pos < out.size()) {
        const auto end = std::min(out.find('\n', pos), out.size());
        std::string l = out.substr(pos, end - pos);
        pos = end + 1;
        std::string words, w;
        // Only the space character separates words, so runs of spaces used for column alignment
        // collapse to one. The extra space added to the line flushes the last word. For example, "
        // Details     Germany (anonymous)" becomes "Details Germany (anonymous)".
        for (char c : l + " ") {
            if (c != ' ') {
                w += c;
            } else if (!w.empty()) {
                words += (words.empty() ? "" : " ") + w;
                w.clear();
            }
        }
        // This is a starts-with check on the joined words, so first may cover several words. If no
        // line matches, the function returns an empty string and the EXPECT_EQ shows it.
        if (words.rfind(first, 0) == 0) return words;
    }
    return {};
}

// The expected texts are written exactly as the program prints them. lineOf lets each check ignore
// how many spaces pad the columns.
TEST_F(CliTest, TestPrintsTheStepsAndPasses) {
    const auto r = cli({"test", proxy_.address(), "--full"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Proxy details: " + proxy_.address() + "\n")) << r.out;
    for (const char* part :
         {"[ 20%] Establishing Connection", "[ 40%] Connecting to the proxy server",
          "[ 60%] Acquiring download speed.", "[100%] Done", " millisecs\n", " KB/s\n"})
        EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
    EXPECT_EQ(lineOf(r.out, "Initializning"), "Initializning connection Done");
    EXPECT_EQ(lineOf(r.out, "Details"), "Details Germany (anonymous)") << r.out;
    EXPECT_EQ(lineOf(r.out, "Supports Post"), "Supports Post Yes");
}

// Exit code 1 means the proxy failed the test, while exit code 2 means the command was called
// wrongly.
TEST_F(CliTest, TestFailsOnAClosedPortAndRefusesNonsense) {
    auto r = cli({"test", closed_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lineOf(r.out, "Proxy server"), "Proxy server is NOT AVAILABLE Connection Failure");
    EXPECT_TRUE(has(r.out, "[100%] The connection couldn't be esablished.")) << r.out;
    // The wrong calls are: no address, an address with no port, port 0, and an unknown option
    // after a valid address.
    for (auto bad : {std::vector<std::string>{"test"},
                     {"test", "nocolon"},
                     {"test", "h:0"},
                     {"test", "h:1", "--what"}}) {
        r = cli(bad);
        EXPECT_EQ(r.exitCode, 2) << bad.back();  // a wrong call
        EXPECT_TRUE(has(r.err, "usage: cloakline-cli test")) << r.err;
    }
}

// A SOCKS5 server (microsocks) connects but carries nothing: the test fails and says what it is.
TEST_F(CliTest, TestNamesASocksServerAndFails) {
    const PortProgram socks = microsocks();
    ASSERT_TRUE(socks.running());
    const auto r = cli({"test", socks.address()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(lineOf(r.out, "Proxy server"), "Proxy server is NOT AVAILABLE Connection Failure");
    EXPECT_EQ(lineOf(r.out, "Reason"), "Reason it is a SOCKS5 server, not an HTTP proxy") << r.out;
    // Because "[100%] Done" is missing, the run stopped at the failure instead of going on to the
    // speed steps.
    EXPECT_FALSE(has(r.out, "[100%] Done")) << r.out;
}

// The own list is written with CRLF line ends and holds one working address and one closed
// address.
TEST_F(CliTest, DriveTestsTheOwnListAndSavesTheTop) {
    ASSERT_TRUE(platform::writeFileAtomic(appDir_ + "CustomProxy.txt",
                                          proxy_.address() + "\r\n" + closed_ + "\r\n"));
    const auto r = cli({"drive", "--own", "--threads", "3", "--save", "top", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Three threads were asked for but only two proxies are listed, and the output reports two
    // threads.
    EXPECT_TRUE(has(r.err, "Testing 2 proxies with 2 threads")) << r.err;
    EXPECT_TRUE(has(r.err, "[2/2] tested, 0 running, 1 available")) << r.err;
    EXPECT_TRUE(has(r.out, "Proxy:Port")) << r.out;
    // The closed proxy still shows in the table with "N / A" in place of a speed.
    EXPECT_TRUE(has(r.out, closed_ + "  N / A")) << r.out;
    EXPECT_TRUE(has(r.out, "The proxylist has been saved.")) << r.out;
    const auto saved = platform::readFile(appDir_ + "Proxydriver.txt").value_or("");
    EXPECT_EQ(saved.rfind(proxy_.address() + "->Germany", 0), 0u) << saved;
    EXPECT_TRUE(has(saved, " <supports POST><br />\r\n")) << saved;
    // Exactly one newline in the saved file proves that "--save top 1" kept only the available
    // proxy.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1);
}

// Every kind from the command line: test with the password in the text, in the environment,
// on standard input or in the keyring; lists import giving passwords to the keyring and drive
// testing the own list with them. No password in the prefix, on a screen or in a setting.
TEST_F(CliTest, KindsWithPasswordsFromEverySource) {
    // The test is skipped on machines without dbus-daemon or gnome-keyring, because passwords have
    // to come from a private keyring.
    if (!PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    const std::string socksPw = "s3cret-socks", basicPw = "s3cret-basic";
    const PortProgram plainSocks = microsocks();
    const PortProgram userSocks([&](int port) {
        return std::vector<std::string>{
            "microsocks", "-i",    "127.0.0.1", "-p",   std::to_string(port),
            "-u",         "alice", "-P",        socksPw};
    });
    Tinyproxy basic(world_.dir() + "/basic", "BasicAuth alice " + basicPw);
    for (bool up : {plainSocks.running(), userSocks.running(), basic.running()})
        ASSERT_TRUE(up);
    // This collects stdout and stderr of every command so the end of the test can check that no
    // password was ever printed.
    std::string seen;  // everything the commands printed
    const auto noPassword = [&](const std::string& text) {
        return !has(text, socksPw) && !has(text, basicPw);
    };

    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* env;  // CLOAKLINE_PROXY_PASSWORD, or null
        std::string stdinText;
        int exitCode;
        std::string shown;  // after "Proxy details: "
    };
    // The SOCKS5 address with the user name but no password. This is what the output shows even
    // when the password was typed into the address.
    const std::string user = "socks5://alice@" + userSocks.address();
    // The order of the rows matters. The "no password anywhere yet" row comes after the rows that
    // passed a password in the text, the environment and standard input, and it still fails. So
    // none of those sources left the password behind for later runs.
    const Row rows[] = {
        {"SOCKS5 without a password",
         {"test", "socks5://" + plainSocks.address()},
         nullptr,
         "",
         0,
         "socks5://" + plainSocks.address()},
        {"password in the text",
         {"test", "socks5://alice:" + socksPw + "@" + userSocks.address()},
         nullptr,
         "",
         0,
         user},
        {"password in the environment", {"test", user}, socksPw.c_str(), "", 0, user},
        {"password on standard input",
         {"test", "--password-stdin", user},
         nullptr,
         socksPw + "\n",
         0,
         user},
        {"no password anywhere yet", {"test", user}, nullptr, "", 1, user},
        {"a wrong password",
         {"test", "socks5://alice:wrong@" + userSocks.address()},
         nullptr,
         "",
         1,
         user},
        {"an HTTP proxy's BasicAuth",
         {"test", "http://alice:" + basicPw + "@" + basic.address()},
         nullptr,
         "",
         0,
         "alice@" + basic.address()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The variable is set for this row only and cleared straight after the run, so it cannot
        // reach later rows.
        if (row.env) ::setenv("CLOAKLINE_PROXY_PASSWORD", row.env, 1);
        std::vector<std::string> argv{programPath("cloakline-cli")};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const auto r = run(argv, row.stdinText);
        ::unsetenv("CLOAKLINE_PROXY_PASSWORD");
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "Proxy details: " + row.shown + "\n")) << r.out;
        // "[100%] Done" appears exactly when the test passed.
        EXPECT_EQ(has(r.out, "[100%] Done"), row.exitCode == 0) << r.out;
        seen += r.out + r.err;
    }

    // Imported with their passwords: the keyring keeps those, the list and the tests go on
    // without them.
    const std::string pasted = world_.dir() + "/pasted.txt";
    // Two entries share the first line, separated by a blank, and the third is on its own line.
    // Import writes them to CustomProxy.txt as three CRLF lines with the passwords removed; the
    // BasicAuth entry has no scheme and stays as alice@host.
    ASSERT_TRUE(platform::writeFileAtomic(
        pasted, "socks5://alice:" + socksPw + "@" + userSocks.address() + " alice:" + basicPw +
                    "@" + basic.address() + "\nsocks5://" + plainSocks.address() + "\n"));
    auto r = cli({"lists", "import", pasted});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    seen += r.out + r.err;
    EXPECT_EQ(
        platform::readFile(appDir_ + "CustomProxy.txt").value_or(""),
        user + "\r\nalice@" + basic.address() + "\r\nsocks5://" + plainSocks.address() + "\r\n");
    // This is the same call that failed in the "no password anywhere yet" row. It now passes
    // because the import put the password in the keyring.
    r = cli({"test", user});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    seen += r.out + r.err;
    r = cli({"drive", "--own", "--threads", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // All three imported entries pass under drive, so each password is found in the keyring while
    // the list itself holds none.
    EXPECT_TRUE(has(r.err, "[3/3] tested, 0 running, 3 available")) << r.err;
    seen += r.out + r.err;
    const auto saved = platform::readFile(appDir_ + "Proxydriver.txt").value_or("");
    for (const std::string& address :
         {user, "alice@" + basic.address(), "socks5://" + plainSocks.address()})
        EXPECT_TRUE(has(saved, address + "->")) << saved;

    // Nothing printed to the screen and no file under the prefix may hold either password.
    EXPECT_TRUE(noPassword(seen)) << seen;
    for (const std::string& pw : {socksPw, basicPw})
        EXPECT_EQ(filesHolding(world_.prefix(), pw), std::vector<std::string>{});
}

// The server list's country key is the text between "->" and "(" or "<br />", trailing blank
// included. The stderr check at the end shows the keys 'France' and 'Germany ', so the filter must
// be written as "Germany " with the blank.
TEST_F(CliTest, DriveTakesCountriesOfTheServerList) {
    ASSERT_TRUE(platform::writeFileAtomic(
        appDir_ + "FullProxyDriverList.txt",
        proxy_.address() + "->Germany (anonymous)<br />\r\n" + closed_ + "->France<br />\r\n"));
    auto r = cli({"drive", "--countries", "Germany ", "--threads", "200"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The filter leaves only one proxy, so "--threads 200" runs one thread.
    EXPECT_TRUE(has(r.err, "Testing 1 proxies with 1 threads")) << r.err;
    EXPECT_FALSE(has(r.out, closed_)) << r.out;
    // A country that is not in the list fails with exit code 1 and lists the keys that do exist.
    r = cli({"drive", "--countries", "Spain"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "keys: 'France' 'Germany '")) << r.err;
    // "--threads 257" is a wrong call (exit code 2), while 200 was accepted above.
    r = cli({"drive", "--threads", "257"});
    EXPECT_EQ(r.exitCode, 2);
    // Combining "--own" with "--countries" is refused as a wrong call.
    r = cli({"drive", "--own", "--countries", "France"});
    EXPECT_EQ(r.exitCode, 2);
}

// "--help" of the program and of each command: the usage on standard output, exit code 0,
// and nothing else runs. A wrong call: the usage on standard error, exit code 2.
TEST(CliUsageTest, HelpOnStandardOutputAndWrongCallsOnStandardError) {
    // A fresh prefix, so the check after the help calls can tell whether any command opened the
    // settings store.
    TempPrefix world;
    const auto cli = [](std::vector<std::string> args) {
        args.insert(args.begin(), programPath("cloakline-cli"));
        return run(args);
    };
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"reg"},
                                                            {"relay"},
                                                            {"lists"},
                                                            {"lists", "show"},
                                                            {"lists", "tested"},
                                                            {"lists", "import"},
                                                            {"lists", "rotate"},
                                                            {"lists", "refresh"},
                                                            {"lists", "update"},
                                                            {"test"},
                                                            {"drive"},
                                                            {"ip"},
                                                            {"clean"},
                                                            {"clean", "list"},
                                                            {"clean", "add-history"},
                                                            {"clean", "add-cache"},
                                                            {"update"},
                                                            {"tunewright", "install"}};
    // words is taken by value, so adding "--help" leaves the commands table unchanged. For the
    // empty entry, name is "" and the check looks for "cloakline-cli " alone.
    for (auto words : commands) {
        std::string name;
        for (const auto& w : words)
            name += (name.empty() ? "" : " ") + w;
        words.push_back("--help");
        const auto r = cli(words);
        EXPECT_EQ(r.exitCode, 0) << name;
        EXPECT_TRUE(has(r.out, "usage:")) << name << r.out;
        EXPECT_TRUE(has(r.out, "cloakline-cli " + name)) << name << r.out;
        EXPECT_EQ(r.err, "") << name;
    }
    // No command ran: the store was never opened (a new prefix holds it empty).
    const std::string db = world.prefix() + "/registry.db";
    // If registry.db is missing or empty and has no -wal file, none of the help calls ran a
    // command.
    EXPECT_TRUE(!std::filesystem::exists(db) || std::filesystem::file_size(db) == 0);
    EXPECT_FALSE(std::filesystem::exists(db + "-wal"));

    // Some of these calls work once "--help" is added: the empty call, "lists" alone, "reg" alone
    // and "lists import" without a file. Without it they are wrong calls.
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {"bogus"},
                                                         {"lists"},
                                                         {"lists", "bogus"},
                                                         {"lists", "show", "--bogus"},
                                                         {"lists", "tested", "x"},
                                                         {"lists", "rotate", "x"},
                                                         {"lists", "import"},
                                                         {"test", "h:1", "--what"},
                                                         {"drive", "--threads", "0"},
                                                         {"reg"},
                                                         {"ip", "--attempts", "x"},
                                                         {"clean", "--bogus"},
                                                         {"update", "--bogus"},
                                                         {"tunewright", "install", "x"}};
    for (const auto& words : wrong) {
        const auto r = cli(words);
        const std::string name = words.empty() ? "(nothing)" : words.back();
        EXPECT_EQ(r.exitCode, 2) << name;
        // A wrong call prints nothing to stdout; the usage goes to stderr.
        EXPECT_EQ(r.out, "") << name;
        EXPECT_TRUE(has(r.err, "usage:")) << name << r.err;
    }
}

}  // namespace
}  // namespace cl::test
