// End to end with real browsers: a headless Chromium and a headless Firefox visit an origin
// page that sets a cookie, is cached and submits a form; then, with the browser closed,
// cloakline-cli clean runs one task at a time and each removes exactly its traces (checked in
// the browser's databases and folders), bookmarks and unrelated data stay, every database
// touched passes PRAGMA integrity_check, and the browser starts again on the same profile and
// loads a page. A running browser's profile is left byte for byte and reported.
//
// What a headless browser never stores by itself is added to the databases the real browser
// made, in the browser's own schema: saved passwords (both browsers ask the user first),
// Firefox's typed flags and form history (Firefox keeps only what a user typed; it creates
// formhistory.sqlite then, so this one is made with Firefox's layout).
//
// The browsers make requests of their own, so everything runs in private network and process
// namespaces that hold only loopback (tests/support/LoopbackNamespace.h).
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cleaner/CleaningTasks.h"
#include "core/RegDwordValue.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCookie = "cloakline_session";
constexpr const char* kFormValue = "cloakline-words";

// The origin: /page sets a cookie, is cacheable, pulls a cacheable style sheet and submits a
// form into a frame of its own; /again is a plain page. One thread per connection, since a
// browser keeps connections open that never carry a request.
class Origin {
  public:
    Origin() {
        fd_.reset(cl::test::listenLoopback(4, port_));
        if (fd_) acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Origin() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : conns_)
            t.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool saw(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& p : paths_)
            if (p.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool waitFor(const std::string& prefix, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (saw(prefix)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

  private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) conns_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        cl::platform::UniqueFd conn(c);
        std::string got;
        char buf[4096];
        while (!stop_ && got.find("\r\n\r\n") == std::string::npos && got.size() < 65536) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 200) < 0) return;
            if (!(q.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            got.append(buf, static_cast<std::size_t>(n));
        }
        const auto sp = got.find(' ');
        const auto sp2 = got.find(' ', sp + 1);
        if (sp == std::string::npos || sp2 == std::string::npos) return;
        const std::string path = got.substr(sp + 1, sp2 - sp - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.push_back(path);
        }
        std::string type = "text/html", headers, body;
        if (path == "/page") {
            headers = "Set-Cookie: " + std::string(kCookie) +
                      "=1; Max-Age=86400; Path=/\r\nCache-Control: max-age=3600\r\n";
            body =
                "<html><head><title>Origin</title><link rel=\"stylesheet\" "
                "href=\"/style.css\"></head><body><iframe name=\"sink\"></iframe>"
                "<form id=\"f\" action=\"/done\" target=\"sink\"><input type=\"text\" "
                "name=\"q\" id=\"q\"><input type=\"text\" name=\"user\" id=\"user\"></form>"
                "<script>document.getElementById('q').value='" +
                std::string(kFormValue) +
                "';document.getElementById('user').value='alice';"
                "setTimeout(function(){document.getElementById('f').requestSubmit();},300);"
                "</script></body></html>";
        } else if (path == "/style.css") {
            type = "text/css";
            headers = "Cache-Control: max-age=3600\r\n";
            for (int i = 0; i < 200; ++i)
                body += "p.c" + std::to_string(i) + "{color:#123456}\n";
        } else {
            body = "<html><head><title>Again</title></head><body>again</body></html>";
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                                   headers + "Connection: close\r\n\r\n" + body;
        (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    cl::platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> conns_;  // touched by the acceptor only, joined after it
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

// ---- databases and folders ----

long long scalar(const std::string& path, const std::string& query) {
    sqlite3* db = nullptr;
    long long v = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return v;
}

bool exec(const std::string& path, const std::string& statements) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string integrity(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

std::size_t filesBelow(const std::string& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file()) ++n;
    return n;
}

// Every file below the folders, with its bytes (links as their targets).
std::map<std::string, std::string> snapshot(const std::vector<std::string>& dirs) {
    std::map<std::string, std::string> out;
    for (const auto& dir : dirs) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            const std::string p = it->path().string();
            if (it->is_symlink())
                out[p] = "-> " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                out[p] = cl::platform::readFile(p).value_or("<unreadable>");
        }
    }
    return out;
}

// Every process of the namespace but this one, stopped (SIGSTOP) or let go (SIGCONT): a
// running browser that writes nothing meanwhile, so that its files can be compared.
void signalOthers(int sig) {
    DIR* d = ::opendir("/proc");
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid > 0 && pid != ::getpid()) ::kill(pid, sig);
    }
    ::closedir(d);
}

// Outside the namespaces the first test of a suite runs the whole suite inside them; the
// suite's other tests are left to that run and say so.
constexpr const char* kRunInside =
    "runs inside the namespaces, in the inner run of EachTaskRemovesExactlyItsTraces";

class BrowserCleanE2eTest : public cl::test::PrefixTest {
  protected:
    // The inner run of a suite passed every one of its tests: none filtered away, none
    // skipped inside.
    static void expectAllPassedInside(const cl::test::NamespaceRun& run, int tests) {
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        EXPECT_NE(run.result.out.find("[  PASSED  ] " + std::to_string(tests) + " tests."),
                  std::string::npos)
            << run.result.out;
    }
    static cl::test::RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), cl::test::programPath("cloakline-cli"));
        return cl::test::run(args, "", 60s);
    }
    // Only this task's switch on (1..6), or all of them.
    static void only(int task) {
        for (int i = 0; i < cl::cleaner::kTaskCount; ++i)
            cl::core::RegDwordValue(cl::cleaner::kTaskSwitch[i], 0).Set(i + 1 == task ? 1 : 0);
    }
    static void all() {
        for (const char* name : cl::cleaner::kTaskSwitch)
            cl::core::RegDwordValue(name, 0).Set(1);
    }
    // Runs clean for one task; the dry run before it names the same report lines.
    std::string cleanTask(int task) {
        only(task);
        const auto dry = cli({"clean", "--dry-run"});
        const auto real = cli({"clean"});
        EXPECT_EQ(dry.exitCode, 0) << dry.err;
        EXPECT_EQ(real.exitCode, 0) << real.err;
        const auto browserLines = [](const std::string& out) {
            const auto at = out.find("Browsers, ");
            if (at == std::string::npos) return std::string();
            const auto start = out.find('\n', at);
            const auto end = out.find("trace(s)", start);
            return out.substr(start, end - start);
        };
        EXPECT_EQ(browserLines(dry.out), browserLines(real.out)) << dry.out << real.out;
        EXPECT_NE(real.out.find("Browsers, removed:\n"), std::string::npos) << real.out;
        return real.out;
    }
    // A dry run and a clean with every task on while the browser runs, frozen so that its own
    // writes do not count: its folders stay byte for byte, and both runs say why.
    static void expectLeftWhileRunning(const std::vector<std::string>& dirs,
                                       const std::string& skipped) {
        all();
        signalOthers(SIGSTOP);
        const auto before = snapshot(dirs);
        const auto dry = cli({"clean", "--dry-run"});
        const auto real = cli({"clean"});
        const auto after = snapshot(dirs);
        signalOthers(SIGCONT);
        EXPECT_EQ(after, before);
        for (const auto* r : {&dry, &real})
            EXPECT_NE(r->out.find(skipped), std::string::npos) << r->out;
    }
};

// ---- Chromium ----

class ChromiumClean : public BrowserCleanE2eTest {
  protected:
    void SetUp() override {
        userData_ = world_.home() + "/.config/chromium";
        profile_ = userData_ + "/Default";
        cache_ = world_.home() + "/.cache/chromium/Default";
    }
    std::vector<std::string> args(const std::string& url) const {
        return cl::test::headlessChromium(userData_, url);
    }
    // Chromium on the page until the form went, then closed over its DevTools pipe as a user
    // closes it, so that everything it keeps is written. Stays open when close is false.
    cl::test::Process visit(Origin& origin, bool close, bool& ok) {
        const std::string in = world_.dir() + "/cdp-in";
        ::unlink(in.c_str());
        ::mkfifo(in.c_str(), 0600);
        auto a = args(origin.url("/page"));
        a.insert(a.end() - 1, "--remote-debugging-pipe");
        std::string command = "exec";
        for (std::size_t i = 0; i < a.size(); ++i)
            command += " \"${" + std::to_string(i + 2) + "}\"";
        command += " 3<\"$0\" 4>\"$1\"";
        std::vector<std::string> sh = {"sh", "-c", command, in, world_.dir() + "/cdp-out"};
        sh.insert(sh.end(), a.begin(), a.end());
        // $0 and $1 are the pipes, the browser's words follow from ${2}.
        cl::test::Process browser(sh, world_.dir() + "/chromium.out",
                                  world_.dir() + "/chromium.err");
        cl::platform::UniqueFd pipe;
        for (int i = 0; i < 200 && !pipe; ++i) {
            pipe.reset(::open(in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (!pipe) std::this_thread::sleep_for(50ms);
        }
        ok = pipe.valid() && origin.waitFor("/done", 90s);
        if (!ok || !close) {
            pipe_ = std::move(pipe);
            return browser;
        }
        const char closeCommand[] = "{\"id\":1,\"method\":\"Browser.close\"}";
        (void)!::write(pipe.get(), closeCommand, sizeof closeCommand);  // with its NUL
        ok = browser.wait(60s).has_value();
        browser.stop(5s);
        return browser;
    }
    std::string db(const std::string& name) const { return profile_ + "/" + name; }

    std::string userData_, profile_, cache_;
    cl::platform::UniqueFd pipe_;
};

TEST_F(ChromiumClean, EachTaskRemovesExactlyItsTraces) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("chromium")) GTEST_SKIP() << "chromium is not installed";
        const auto run = cl::test::runInLoopbackNamespace("ChromiumClean.*", "", {}, 280s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        expectAllPassedInside(run, 2);
        return;
    }
    cl::test::clearProxyEnvironment();
    Origin origin;
    ASSERT_GT(origin.port(), 0);
    bool ok = false;
    visit(origin, true, ok);
    ASSERT_TRUE(ok) << "Chromium did not load the page and close";

    // What the visit left.
    const std::string page = origin.url("/page");
    ASSERT_EQ(scalar(db("History"), "SELECT count(*) FROM urls WHERE url = '" + page + "'"), 1);
    ASSERT_GT(scalar(db("History"), "SELECT sum(typed_count) FROM urls"), 0);
    ASSERT_EQ(scalar(db("Cookies"),
                     "SELECT count(*) FROM cookies WHERE name = '" + std::string(kCookie) + "'"),
              1);
    ASSERT_EQ(scalar(db("Web Data"), "SELECT count(*) FROM autofill WHERE value = '" +
                                         std::string(kFormValue) + "'"),
              1);
    ASSERT_GT(filesBelow(cache_ + "/Cache"), 0u);
    // A password saved from the form and one of HTTP authentication, as Chromium stores them
    // once the user agrees.
    ASSERT_TRUE(exec(db("Login Data"),
                     "INSERT INTO logins(origin_url, action_url, username_element, "
                     "username_value, password_element, password_value, submit_element, "
                     "signon_realm, date_created, blacklisted_by_user, scheme) VALUES "
                     "('" +
                         page + "', '" + origin.url("/done") +
                         "', 'user', 'alice', 'pw', x'763130', '', '" + origin.url("/") +
                         "', 1, 0, 0), ('" + page + "', '', '', 'bob', '', x'763131', '', '" +
                         origin.url("/") + " realm', 1, 0, 1)"));
    const long long keywords = scalar(db("Web Data"), "SELECT count(*) FROM keywords");
    const long long meta = scalar(db("History"), "SELECT count(*) FROM meta");
    const auto preferences = cl::platform::readFile(db("Preferences"));

    // Typed addresses: the address bar's typed counts go, the pages stay.
    std::string out = cleanTask(2);
    EXPECT_NE(out.find("Chromium \"Default\": typed addresses: 1"), std::string::npos) << out;
    EXPECT_EQ(scalar(db("History"), "SELECT sum(typed_count) FROM urls"), 0);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM urls WHERE url = '" + page + "'"), 1);

    out = cleanTask(1);
    EXPECT_NE(out.find("Chromium \"Default\": history entries: "), std::string::npos) << out;
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM urls"), 0);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM visits"), 0);
    EXPECT_EQ(scalar(db("Cookies"), "SELECT count(*) FROM cookies"), 1);

    out = cleanTask(4);
    EXPECT_NE(out.find("Chromium \"Default\": cookies: 1"), std::string::npos) << out;
    EXPECT_EQ(scalar(db("Cookies"), "SELECT count(*) FROM cookies"), 0);
    EXPECT_GT(scalar(db("Web Data"), "SELECT count(*) FROM autofill"), 0);

    out = cleanTask(5);
    EXPECT_NE(out.find("Chromium \"Default\": form entries: 2"), std::string::npos) << out;
    EXPECT_EQ(scalar(db("Web Data"), "SELECT count(*) FROM autofill"), 0);
    EXPECT_EQ(scalar(db("Login Data"), "SELECT count(*) FROM logins"), 2);

    out = cleanTask(6);
    EXPECT_NE(out.find("Chromium \"Default\": saved passwords: 1"), std::string::npos) << out;
    EXPECT_EQ(scalar(db("Login Data"), "SELECT count(*) FROM logins"), 1);
    EXPECT_EQ(scalar(db("Login Data"), "SELECT scheme FROM logins"), 1);  // HTTP auth stays
    EXPECT_GT(filesBelow(cache_ + "/Cache"), 0u);

    out = cleanTask(3);
    EXPECT_NE(out.find("Chromium \"Default\": cache: "), std::string::npos) << out;
    EXPECT_EQ(filesBelow(cache_ + "/Cache"), 0u);
    EXPECT_EQ(filesBelow(cache_ + "/Code Cache"), 0u);

    // Unrelated data stays; every database touched is sound.
    EXPECT_EQ(scalar(db("Web Data"), "SELECT count(*) FROM keywords"), keywords);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM meta"), meta);
    EXPECT_EQ(cl::platform::readFile(db("Preferences")), preferences);
    for (const char* name : {"History", "Cookies", "Web Data", "Login Data"})
        EXPECT_EQ(integrity(db(name)), "ok") << name;

    // The browser starts again on the profile and loads a page.
    const auto again = cl::test::run(
        [&] {
            auto a = args(origin.url("/again"));
            a.insert(a.end() - 1, "--dump-dom");
            return a;
        }(),
        "", 90s);
    EXPECT_NE(again.out.find("again"), std::string::npos) << again.err;
    EXPECT_TRUE(origin.saw("/again"));
}

TEST_F(ChromiumClean, ARunningBrowsersProfileIsLeftByteForByte) {
    if (!cl::test::insideLoopbackNamespace()) GTEST_SKIP() << kRunInside;
    cl::test::clearProxyEnvironment();
    Origin origin;
    ASSERT_GT(origin.port(), 0);
    bool ok = false;
    auto browser = visit(origin, false, ok);
    ASSERT_TRUE(ok) << "Chromium did not load the page";
    expectLeftWhileRunning({userData_, world_.home() + "/.cache/chromium"},
                           "Chromium \"Default\": skipped: close Chromium to clean it\n");
    browser.stop(5s);
}

// ---- Firefox ----

class FirefoxClean : public BrowserCleanE2eTest {
  protected:
    void SetUp() override {
        root_ = world_.home() + "/.mozilla/firefox";
        profile_ = root_ + "/e2e.default";
        cache_ = world_.home() + "/.cache/mozilla/firefox/e2e.default/cache2";
        fs::create_directories(profile_);
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            root_ + "/profiles.ini",
            "[Profile0]\nName=default\nIsRelative=1\nPath=e2e.default\nDefault=1\n\n"
            "[General]\nStartWithLastProfile=1\nVersion=2\n"));
        const auto quiet =
            cl::platform::readFile(std::string(CL_SOURCE_DIR) + "/tests/e2e/firefox-user.js");
        ASSERT_TRUE(quiet.has_value());
        ASSERT_TRUE(cl::platform::writeFileAtomic(profile_ + "/user.js", *quiet));
        ::setenv("MOZ_REMOTE_SETTINGS_DEVTOOLS", "1", 1);
    }
    // --screenshot loads the page, takes its picture and quits as a user quits.
    cl::test::Process firefox(const std::string& url, bool screenshot) {
        std::vector<std::string> a = {"firefox-esr", "--headless", "--no-remote", "--profile",
                                      profile_};
        if (screenshot) a.insert(a.end(), {"--screenshot", world_.dir() + "/shot.png"});
        a.push_back(url);
        return cl::test::Process(a, world_.dir() + "/firefox.out", world_.dir() + "/firefox.err");
    }
    std::string db(const std::string& name) const { return profile_ + "/" + name; }

    std::string root_, profile_, cache_;
};

// Firefox's form history layout (schema version 5).
constexpr const char* kFormHistorySchema =
    "CREATE TABLE moz_formhistory (id INTEGER PRIMARY KEY, fieldname TEXT NOT NULL, value TEXT "
    "NOT NULL, timesUsed INTEGER, firstUsed INTEGER, lastUsed INTEGER, guid TEXT);"
    "CREATE TABLE moz_deleted_formhistory (id INTEGER PRIMARY KEY, timeDeleted INTEGER, guid "
    "TEXT);"
    "CREATE TABLE moz_sources (id INTEGER PRIMARY KEY, source TEXT NOT NULL);"
    "CREATE TABLE moz_history_to_sources (history_id INTEGER, source_id INTEGER, PRIMARY KEY "
    "(history_id, source_id), FOREIGN KEY (history_id) REFERENCES moz_formhistory(id) ON DELETE "
    "CASCADE, FOREIGN KEY (source_id) REFERENCES moz_sources(id) ON DELETE CASCADE) WITHOUT "
    "ROWID;"
    "CREATE INDEX moz_formhistory_index ON moz_formhistory (fieldname);"
    "CREATE INDEX moz_formhistory_lastused_index ON moz_formhistory (lastUsed);"
    "CREATE INDEX moz_formhistory_guid_index ON moz_formhistory (guid);"
    "PRAGMA user_version = 5;";

TEST_F(FirefoxClean, EachTaskRemovesExactlyItsTraces) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
        const auto run = cl::test::runInLoopbackNamespace("FirefoxClean.*", "", {}, 280s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        expectAllPassedInside(run, 2);
        return;
    }
    cl::test::clearProxyEnvironment();
    Origin origin;
    ASSERT_GT(origin.port(), 0);
    {
        auto browser = firefox(origin.url("/page"), true);
        // The picture may be taken before the form goes; Firefox would not keep its values
        // anyway (see above), so the page and its style sheet are what counts here.
        ASSERT_TRUE(origin.waitFor("/style.css", 90s)) << "Firefox did not load the page";
        EXPECT_TRUE(browser.wait(60s).has_value());
        browser.stop(5s);
    }
    const std::string page = origin.url("/page");
    const std::string places = db("places.sqlite");
    ASSERT_EQ(scalar(places, "SELECT count(*) FROM moz_places WHERE url = '" + page + "'"), 1);
    ASSERT_GT(scalar(places, "SELECT count(*) FROM moz_historyvisits"), 0);
    const long long bookmarks = scalar(places, "SELECT count(*) FROM moz_bookmarks");
    const long long bookmarked =
        scalar(places, "SELECT count(*) FROM moz_places WHERE foreign_count > 0");
    ASSERT_GT(bookmarked, 0);  // Firefox's default bookmarks
    ASSERT_EQ(scalar(db("cookies.sqlite"), "SELECT count(*) FROM moz_cookies WHERE name = '" +
                                               std::string(kCookie) + "'"),
              1);
    ASSERT_GT(filesBelow(cache_), 0u);
    // What a user would have typed and saved.
    ASSERT_TRUE(exec(places, "UPDATE moz_places SET typed = 1 WHERE url = '" + page +
                                 "'; INSERT INTO moz_inputhistory SELECT id, 'orig', 1 FROM "
                                 "moz_places WHERE url = '" +
                                 page + "'"));
    ASSERT_TRUE(exec(db("formhistory.sqlite"),
                     std::string(kFormHistorySchema) +
                         "INSERT INTO moz_formhistory VALUES (1, 'q', '" + kFormValue +
                         "', 1, 1, 1, 'abc'), (2, 'user', 'alice', 1, 1, 1, 'abd')"));
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        db("logins.json"),
        "{\"nextId\":3,\"logins\":[{\"id\":1,\"hostname\":\"" + origin.url("") +
            "\",\"httpRealm\":null,\"formSubmitURL\":\"" + origin.url("") +
            "\",\"usernameField\":\"user\",\"passwordField\":\"pw\",\"encryptedUsername\":"
            "\"MDIEEPgAAAAAAAAAAAAAAAAAAAEwFAYIKoZIhvcNAwcECA==\",\"encryptedPassword\":"
            "\"MDIEEPgAAAAAAAAAAAAAAAAAAAEwFAYIKoZIhvcNAwcECB==\",\"guid\":\"{a}\",\"encType\":1,"
            "\"timeCreated\":1700000000000,\"timeLastUsed\":1700000000000,"
            "\"timePasswordChanged\":1700000000000,\"timesUsed\":1},{\"id\":2,\"hostname\":\"" +
            origin.url("") +
            "\",\"httpRealm\":\"Private\",\"formSubmitURL\":null,\"usernameField\":\"\","
            "\"passwordField\":\"\",\"encryptedUsername\":\"MDIE\",\"encryptedPassword\":"
            "\"MDIF\",\"guid\":\"{b}\",\"encType\":1,\"timeCreated\":1700000000000,"
            "\"timeLastUsed\":1700000000000,\"timePasswordChanged\":1700000000000,"
            "\"timesUsed\":1}],\"potentiallyVulnerablePasswords\":[],"
            "\"dismissedBreachAlertsByLoginGUID\":{},\"version\":3}"));
    const auto key4 = cl::platform::readFile(db("key4.db"));
    const auto prefs = cl::platform::readFile(db("prefs.js"));

    std::string out = cleanTask(2);
    EXPECT_NE(out.find("Firefox \"default\": typed addresses: 2"), std::string::npos) << out;
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_places WHERE typed <> 0"), 0);
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_inputhistory"), 0);
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_places WHERE url = '" + page + "'"), 1);

    out = cleanTask(1);
    EXPECT_NE(out.find("Firefox \"default\": history entries: "), std::string::npos) << out;
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_historyvisits"), 0);
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_places WHERE url = '" + page + "'"), 0);
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_bookmarks"), bookmarks);
    EXPECT_EQ(scalar(places, "SELECT count(*) FROM moz_places WHERE foreign_count > 0"),
              bookmarked);
    EXPECT_EQ(scalar(places,
                     "SELECT count(*) FROM moz_bookmarks b LEFT JOIN moz_places p ON "
                     "b.fk = p.id WHERE b.fk IS NOT NULL AND p.id IS NULL"),
              0);  // no bookmark lost its page
    EXPECT_EQ(scalar(db("cookies.sqlite"), "SELECT count(*) FROM moz_cookies"), 1);

    out = cleanTask(4);
    EXPECT_NE(out.find("Firefox \"default\": cookies: 1"), std::string::npos) << out;
    EXPECT_EQ(scalar(db("cookies.sqlite"), "SELECT count(*) FROM moz_cookies"), 0);

    out = cleanTask(5);
    EXPECT_NE(out.find("Firefox \"default\": form entries: 2"), std::string::npos) << out;
    EXPECT_EQ(scalar(db("formhistory.sqlite"), "SELECT count(*) FROM moz_formhistory"), 0);

    out = cleanTask(6);
    EXPECT_NE(out.find("Firefox \"default\": saved passwords: 1"), std::string::npos) << out;
    const std::string logins = cl::platform::readFile(db("logins.json")).value_or("");
    EXPECT_EQ(logins.find("\"{a}\""), std::string::npos) << logins;
    EXPECT_NE(logins.find("\"{b}\""), std::string::npos) << logins;  // HTTP auth stays
    EXPECT_EQ(cl::platform::readFile(db("key4.db")), key4);
    EXPECT_GT(filesBelow(cache_), 0u);

    out = cleanTask(3);
    EXPECT_NE(out.find("Firefox \"default\": cache: "), std::string::npos) << out;
    EXPECT_EQ(filesBelow(cache_), 0u);

    EXPECT_EQ(cl::platform::readFile(db("prefs.js")), prefs);
    for (const char* name : {"places.sqlite", "cookies.sqlite", "formhistory.sqlite"})
        EXPECT_EQ(integrity(db(name)), "ok") << name;

    // Firefox starts again on the profile and loads a page.
    {
        auto browser = firefox(origin.url("/again"), true);
        EXPECT_TRUE(origin.waitFor("/again", 90s));
        EXPECT_TRUE(browser.wait(60s).has_value());
        browser.stop(5s);
    }
    EXPECT_EQ(scalar(places,
                     "SELECT count(*) FROM moz_places WHERE url = '" + origin.url("/again") + "'"),
              1);
}

TEST_F(FirefoxClean, ARunningBrowsersProfileIsLeftByteForByte) {
    if (!cl::test::insideLoopbackNamespace()) GTEST_SKIP() << kRunInside;
    cl::test::clearProxyEnvironment();
    Origin origin;
    ASSERT_GT(origin.port(), 0);
    auto browser = firefox(origin.url("/page"), false);
    ASSERT_TRUE(origin.waitFor("/done", 90s)) << "Firefox did not load the page";
    expectLeftWhileRunning({root_, world_.home() + "/.cache/mozilla"},
                           "Firefox \"default\": skipped: close Firefox to clean it\n");
    browser.stop(5s);
}

}  // namespace
