/*
 * Tests of the Registry store under the test prefix, and of the programs that share it: names that
 * ignore case but keep their first spelling, listing order, and tree deletes with a veto callback.
 * Other tests check the in-process cache, which must notice writes from other threads and from
 * cloakline-cli child processes. When the change counter registry.seq in the prefix's run folder
 * is unusable (a FIFO, a directory, a full tmpfs), the programs are expected to keep working
 * uncached and to say why on stderr. The last tests drive the cli's reg command and race two
 * writer processes against a reader thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

using cl::platform::Hive;
using cl::platform::Registry;
using cl::platform::RegValue;
using cl::test::programPath;
using cl::test::run;

class RegistryTest : public cl::test::PrefixTest {};

// Builds a REG_SZ value whose data ends in one NUL, the form setValue is given elsewhere:
// sz("1").data is the two bytes "1\0". The race test compares whole RegValues with it, so both
// type and data must match.
RegValue sz(const std::string& s) {
    return {cl::platform::kRegSz, s + '\0'};
}

// Both writes name the same key and value in different case. The second only replaces the data
// (four 0x01 bytes become four 0x02 bytes); the key path and value name keep the spelling of the
// first write, as displayPath and enumValues show.
TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(Registry::setValue(Hive::LocalMachine, "Software\\Cloakline\\Setari", "IClean1",
                                   cl::platform::kRegDword, std::string(4, '\1')));
    ASSERT_TRUE(Registry::setValue(Hive::LocalMachine, "SOFTWARE\\cloakline\\SETARI", "iclean1",
                                   cl::platform::kRegDword, std::string(4, '\2')));
    EXPECT_EQ(Registry::displayPath(Hive::LocalMachine, "software\\cloakline\\setari"),
              "Software\\Cloakline\\Setari");
    const auto values = Registry::enumValues(Hive::LocalMachine, "software\\Cloakline\\Setari");
    // One entry, not two: the differently cased name did not add a second value.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, "IClean1");
    EXPECT_EQ(values[0].second.data, std::string(4, '\2'));
    // The hives are apart.
    EXPECT_FALSE(Registry::queryValue(Hive::CurrentUser, "Software\\Cloakline\\Setari", "IClean1"));
}

TEST_F(RegistryTest, EnumeratesSubkeysIgnoringCaseAndValuesInWriteOrder) {
    // "c\\deeper" creates c with its subkey first, and "C" then names that same key. Root ends
    // with three subkeys, and c keeps its lowercase spelling.
    for (const char* k : {"b", "A", "c\\deeper", "C"})
        Registry::createKey(Hive::CurrentUser, std::string("Root\\") + k);
    EXPECT_EQ(Registry::enumKeys(Hive::CurrentUser, "Root"),
              (std::vector<std::string>{"A", "b", "c"}));
    // The uppercase path still reaches the key that was created as c.
    EXPECT_EQ(Registry::enumKeys(Hive::CurrentUser, "Root\\C"),
              (std::vector<std::string>{"deeper"}));
    // Values come back in the order they were first written, not sorted: zeta before Alpha.
    for (const char* v : {"zeta", "Alpha", "mid"})
        Registry::setValue(Hive::CurrentUser, "Root", v, cl::platform::kRegSz, sz(v).data);
    std::vector<std::string> names;
    for (const auto& [n, v] : Registry::enumValues(Hive::CurrentUser, "Root"))
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Alpha", "mid"}));
}

// Key2 and Key]x begin with the same letters as Key. They check that the delete takes Key and what
// lies below it, not every name that starts like it.
TEST_F(RegistryTest, DeleteTreeTakesKeyValuesAndSubkeysButNotNeighbours) {
    Registry::setValue(Hive::LocalMachine, "S\\Key\\Sub", "v", cl::platform::kRegSz, sz("1").data);
    Registry::setValue(Hive::LocalMachine, "S\\Key", "v", cl::platform::kRegSz, sz("1").data);
    Registry::setValue(Hive::LocalMachine, "S\\Key2", "v", cl::platform::kRegSz, sz("1").data);
    Registry::setValue(Hive::LocalMachine, "S\\Key]x", "v", cl::platform::kRegSz, sz("1").data);
    // The path is given in other case than it was written; deleteTree returns true when something
    // was removed.
    EXPECT_TRUE(Registry::deleteTree(Hive::LocalMachine, "s\\KEY"));
    EXPECT_FALSE(Registry::keyExists(Hive::LocalMachine, "S\\Key"));
    EXPECT_FALSE(Registry::keyExists(Hive::LocalMachine, "S\\Key\\Sub"));
    EXPECT_FALSE(Registry::queryValue(Hive::LocalMachine, "S\\Key\\Sub", "v"));
    EXPECT_TRUE(Registry::queryValue(Hive::LocalMachine, "S\\Key2", "v"));
    EXPECT_TRUE(Registry::queryValue(Hive::LocalMachine, "S\\Key]x", "v"));
    EXPECT_FALSE(Registry::deleteTree(Hive::LocalMachine, "S\\Key"));  // already gone
    EXPECT_FALSE(Registry::deleteTree(Hive::LocalMachine, ""));        // never a hive root
}

// The string passed to setKeySecurity reaches the check callback as its second argument, and the
// callback vetoes any key whose security text is "deny". A veto on the inner key refuses the whole
// tree, and the query after it shows that nothing under it was removed first.
TEST_F(RegistryTest, DeleteCheckRefusesTheWholeTree) {
    Registry::setValue(Hive::CurrentUser, "P\\Locked\\Inner", "v", cl::platform::kRegSz,
                       sz("x").data);
    ASSERT_TRUE(Registry::setKeySecurity(Hive::CurrentUser, "P\\Locked\\Inner", "deny"));
    auto check = [](std::string_view, std::string_view sec) { return sec != "deny"; };
    EXPECT_FALSE(Registry::deleteTree(Hive::CurrentUser, "P\\Locked", check));
    EXPECT_TRUE(Registry::queryValue(Hive::CurrentUser, "P\\Locked\\Inner", "v"));
    ASSERT_TRUE(Registry::setKeySecurity(Hive::CurrentUser, "P\\Locked\\Inner", "allow"));
    EXPECT_TRUE(Registry::deleteTree(Hive::CurrentUser, "P\\Locked", check));
}

// Each RegDwordValue is a fresh wrapper over the EnableJS setting, and its second argument (7) is
// the default. A write from another thread must show in this thread's next Get. After another
// thread deletes the value under HKLM\Software\Cloakline, Get must fall back to the default rather
// than serve a cached 0.
TEST_F(RegistryTest, CachedReadSeesOwnWritesFromOtherThreads) {
    cl::core::RegDwordValue(cl::core::settings::kEnableJS).Set(1);
    EXPECT_EQ(cl::core::RegDwordValue(cl::core::settings::kEnableJS).Get(), 1u);
    std::thread([] { cl::core::RegDwordValue(cl::core::settings::kEnableJS).Set(0); }).join();
    EXPECT_EQ(cl::core::RegDwordValue(cl::core::settings::kEnableJS, 7).Get(), 0u);
    std::thread([] {
        Registry::deleteValue(Hive::LocalMachine, "Software\\Cloakline", "EnableJS");
    }).join();
    EXPECT_EQ(cl::core::RegDwordValue(cl::core::settings::kEnableJS, 7).Get(), 7u);
}

TEST_F(RegistryTest, ValueWrittenBySecondProcessIsReadByTheFirst) {
    // Warm the cache first, so the test shows it is invalidated, not just missed.
    EXPECT_EQ(cl::core::RegStringValue(cl::core::settings::kProxyName, "none").Get(), "none");
    // A separate process writes the value. The next Get in this process must see it, even though
    // it read the default just before.
    const auto r = run({programPath("cloakline-cli"), "reg", "add", "HKLM\\Software\\Cloakline",
                        "/v", "ProxyName", "/t", "REG_SZ", "/d", "10.0.0.1:3128", "/f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(cl::core::RegStringValue(cl::core::settings::kProxyName, "none").Get(),
              "10.0.0.1:3128");
}

// Counts matches of part in text, resuming one character after each hit, so overlaps count: "aaa"
// holds "aa" twice. Used to check that a warning is printed exactly once.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Runs cloakline-cli to set HKLM ProxyName. The /f overwrites without the question that
// RegAddAsksBeforeOverwriting answers on stdin.
cl::test::RunResult setProxyName(const std::string& proxy) {
    return run({programPath("cloakline-cli"), "reg", "add", "HKLM\\Software\\Cloakline", "/v",
                "ProxyName", "/t", "REG_SZ", "/d", proxy, "/f"});
}

// Reads ProxyName in this process, giving "none" when it is unset.
std::string proxyName() {
    return cl::core::RegStringValue(cl::core::settings::kProxyName, "none").Get();
}

// A change counter that cannot be opened: nothing is cached, so what another process writes
// is read at the next read, and each program says once why.
TEST_F(RegistryTest, AnUnusableChangeCounterTurnsTheCacheOff) {
    // Runs the whole check once with a FIFO and once with a directory where the counter file
    // belongs.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a directory");
        const cl::test::TempPrefix world;  // the counter is opened at the prefix's first read
        const std::string seq = cl::platform::Prefix::runDir() + "/registry.seq";
        // The thing is planted before anything in this process reads the registry, so the first
        // read already finds it in place of the counter.
        ASSERT_EQ(fifo ? ::mkfifo(seq.c_str(), 0600) : ::mkdir(seq.c_str(), 0700), 0);
        EXPECT_EQ(proxyName(), "none");
        // Two different values in turn: if this process had cached anything, the second read would
        // still see the first proxy.
        for (const char* proxy : {"10.0.0.1:3128", "10.0.0.2:8080"}) {
            const auto r = setProxyName(proxy);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Each cli run must name the counter path and what is in its place, exactly once in
            // its stderr.
            EXPECT_EQ(occurrences(r.err, seq + " is " + (fifo ? "a FIFO" : "a directory") +
                                             ", not a regular file; settings are read from "
                                             "the store at every use"),
                      1)
                << r.err;
            EXPECT_EQ(proxyName(), proxy);
        }
    }
}

// run/ full when the counter is made: its blocks are allocated before it is mapped, so no
// program dies of SIGBUS at its first write; they go on without the counter, saying why. A
// small tmpfs, mounted in the test's own mount namespace.
TEST_F(RegistryTest, AFullRunFolderLeavesTheCounterOffInsteadOfKillingThePrograms) {
    // Outside a loopback namespace, the test starts itself again inside one, under its full gtest
    // name with a 90-second limit, and passes only on the child's exit code. A non-empty
    // skipReason means the namespace could not be made.
    if (!cl::test::insideLoopbackNamespace()) {
        const auto r = cl::test::runInLoopbackNamespace(
            "RegistryTest.AFullRunFolderLeavesTheCounterOffInsteadOfKillingThePrograms", "", {},
            std::chrono::seconds(90));
        if (!r.skipReason.empty()) GTEST_SKIP() << r.skipReason;
        EXPECT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
        return;
    }
    const std::string dir = cl::platform::Prefix::runDir();
    // The 16 KiB tmpfs covers the prefix's run folder in this namespace only.
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k,mode=0700"), 0)
        << std::strerror(errno);
    {
        // Writes 4 KiB blocks until write fails, so the tmpfs has no free block when a program
        // tries to create the counter. The descriptor closes at the end of the enclosing block.
        const cl::platform::UniqueFd fill(
            ::open((dir + "/fill").c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_TRUE(fill);
        const std::string block(4096, 'f');
        while (::write(fill.get(), block.data(), block.size()) > 0) {
        }
    }
    for (const char* proxy : {"10.0.0.1:3128", "10.0.0.2:8080"}) {
        const auto r = setProxyName(proxy);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Each cli run must still exit 0 and report that the counter could not be allocated, with
        // the ENOSPC text.
        EXPECT_NE(r.err.find(dir + "/registry.seq cannot be allocated: No space left on device"),
                  std::string::npos)
            << r.err;
        // Reads in this process still follow the cli's writes.
        EXPECT_EQ(proxyName(), proxy);
    }
    ::umount2(dir.c_str(), MNT_DETACH);
}

// Two registry_writer processes each write kCount values named by their tag plus the shared Last
// value, with their stderr going to files in the prefix.
TEST_F(RegistryTest, TwoProcessesWritingConcurrentlyLoseNothing) {
    constexpr int kCount = 1000;
    cl::test::Process a({programPath("registry_writer"), "A", std::to_string(kCount)}, "",
                        world_.dir() + "/a.err");
    cl::test::Process b({programPath("registry_writer"), "B", std::to_string(kCount)}, "",
                        world_.dir() + "/b.err");
    // Meanwhile this process reads, so readers and writers meet too.
    std::atomic<bool> done{false};
    // Spins reading Last until both writers have been waited for, so reads meet writes still in
    // progress.
    std::thread reader([&] {
        while (!done)
            (void)Registry::queryValue(Hive::LocalMachine, "Software\\Cloakline\\Race", "Last");
    });
    // wait gives an empty optional if the process does not end within 120 seconds; the assertion
    // after the join checks that both ended.
    const auto sa = a.wait(std::chrono::seconds(120));
    const auto sb = b.wait(std::chrono::seconds(120));
    // The flag is set only after both waits, so the reader spans the whole run. Joining before the
    // assertions keeps the thread from outliving a failed test.
    done = true;
    reader.join();
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(*sa, 0) << "writer A failed; see " << world_.dir() << "/a.err";
    EXPECT_EQ(*sb, 0) << "writer B failed";
    const auto values = Registry::enumValues(Hive::LocalMachine, "Software\\Cloakline\\Race");
    // 2 × 1000 tagged values plus the shared Last make 2001 names, so no write was lost.
    EXPECT_EQ(values.size(), 2u * kCount + 1);
    // Samples every 97th index (0, 97, … 970), which is eleven values per writer.
    for (const char* tag : {"A", "B"})
        for (int i = 0; i < kCount; i += 97)
            EXPECT_EQ(Registry::queryValue(Hive::LocalMachine, "Software\\Cloakline\\Race",
                                           tag + std::to_string(i)),
                      sz(std::to_string(i)));
    const auto last = Registry::queryValue(Hive::LocalMachine, "Software\\Cloakline\\Race", "Last");
    ASSERT_TRUE(last);
    // Last holds the final write of whichever writer landed last.
    EXPECT_TRUE(*last == sz("A") || *last == sz("B"));
}

TEST_F(RegistryTest, RegCommandAddsQueriesAndDeletes) {
    // A value the first start does not write (it gives LocalPort its first content).
    const std::string cli = programPath("cloakline-cli");
    // Each step runs cloakline-cli with the arguments after the program path. It expects an exit
    // code and a substring, taken from stdout when the code is 0 and from stderr otherwise. Among
    // the steps: 8081 is shown as 0x1f91. The long hive name and the lowercase key and value names
    // still find the value. -1, an unknown type, an unknown hive and an unknown verb are refused.
    // Deleting HKCU\Software takes Cloakline below it.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        const char* outHas;  // substring of stdout, or of stderr when the command fails
    } steps[] = {
        {{"reg", "add", "HKLM\\Software\\Cloakline", "/v", "SpareValue", "/t", "REG_DWORD", "/d",
          "8081"},
         0,
         "The operation completed successfully."},
        {{"reg", "query", "HKEY_LOCAL_MACHINE\\software\\cloakline", "/v", "sparevalue"},
         0,
         "    SpareValue    REG_DWORD    0x1f91"},
        {{"reg", "add", "HKCU\\Software\\Cloakline", "/v", "Hex", "/t", "REG_DWORD", "/d", "0x10",
          "/f"},
         0,
         "completed successfully"},
        {{"reg", "query", "HKCU\\Software\\Cloakline"}, 0, "    Hex    REG_DWORD    0x10"},
        {{"reg", "add", "HKLM\\Software\\Cloakline", "/v", "X", "/t", "REG_DWORD", "/d", "-1"},
         1,
         "numeric"},
        {{"reg", "add", "HKLM\\Software\\Cloakline", "/v", "X", "/t", "REG_WEIRD", "/d", "1"},
         1,
         "Invalid syntax"},
        {{"reg", "query", "HKXX\\Software"}, 1, "Invalid syntax"},
        {{"reg", "frobnicate", "HKLM\\Software"}, 1, "Invalid syntax"},
        {{"reg", "query", "HKLM\\Software\\Nowhere"}, 1, "unable to find"},
        {{"reg", "delete", "HKLM\\Software\\Cloakline", "/v", "SpareValue", "/f"}, 0, "completed"},
        {{"reg", "query", "HKLM\\Software\\Cloakline", "/v", "SpareValue"}, 1, "unable to find"},
        {{"reg", "delete", "HKCU\\Software", "/f"}, 0, "completed"},
        {{"reg", "query", "HKCU\\Software\\Cloakline"}, 1, "unable to find"},
    };
    for (const auto& s : steps) {
        std::vector<std::string> argv{cli};
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        const auto r = run(argv);
        // The failure message shows the verb, the key and the last argument, which is enough to
        // tell the steps apart.
        EXPECT_EQ(r.exitCode, s.exitCode) << s.args[0] << " " << s.args[1] << " " << s.args.back();
        EXPECT_NE((s.exitCode ? r.err : r.out).find(s.outHas), std::string::npos)
            << "out: " << r.out << "\nerr: " << r.err;
    }
}

// The command has neither /t nor /f. The first run creates LastMode without asking. The second
// run, with different data, asks: stdin "no" leaves Manual in place, while "yes" writes Automatic.
TEST_F(RegistryTest, RegAddAsksBeforeOverwriting) {
    const std::string cli = programPath("cloakline-cli");
    const std::vector<std::string> add{cli,  "reg",      "add", "HKLM\\Software\\Cloakline",
                                       "/v", "LastMode", "/d",  "Manual"};
    ASSERT_EQ(run(add).exitCode, 0);
    auto second = add;
    second.back() = "Automatic";
    EXPECT_NE(run(second, "no\n").out.find("cancelled"), std::string::npos);
    EXPECT_EQ(cl::core::RegStringValue(cl::core::settings::kLastMode).Get(), "Manual");
    EXPECT_NE(run(second, "yes\n").out.find("completed"), std::string::npos);
    EXPECT_EQ(cl::core::RegStringValue(cl::core::settings::kLastMode).Get(), "Automatic");
}

}  // namespace
