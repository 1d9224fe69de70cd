// Proxy records, record lists and the list files, read from small fixtures and written into
// the test's own prefix.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/Installation.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxyRecord.h"
#include "tests/proxylist/ListsFixture.h"

namespace {

using namespace cl::proxylist;
using Strings = std::vector<std::string>;

TEST(ProxyRecordTest, FieldRules) {
    struct Case {
        const char* record;
        const char* host;
        int port;
        const char* address;
        const char* details;
        bool anon, high, post, isVoid;
    } cases[] = {
        {"203.0.113.7:8080->Germany (anonymous) <supports POST>", "203.0.113.7", 8080,
         "203.0.113.7:8080", "Germany (anonymous) <supports POST>", true, false, true, false},
        {"198.51.100.2:3128->Brazil (high-anonymous)", "198.51.100.2", 3128, "198.51.100.2:3128",
         "Brazil (high-anonymous)", false, true, false, false},
        {"proxy.example:08080->Japan", "proxy.example", 8080, "proxy.example:08080", "Japan", false,
         false, false, false},
        {"192.0.2.9:x80->A->B", "192.0.2.9", 0, "192.0.2.9:x80", "A->B", false, false, false,
         false},
        {"192.0.2.9:80", "192.0.2.9", 80, "192.0.2.9:80", "", false, false, false, false},
        {"192.0.2.9:80->nullland", "192.0.2.9", 80, "192.0.2.9:80", "nullland", false, false, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(hostOf(c.record), c.host);
        EXPECT_EQ(portOf(c.record), c.port);
        EXPECT_EQ(addressOf(c.record), c.address);
        EXPECT_EQ(detailsOf(c.record), c.details);
        EXPECT_EQ(isAnonymous(c.record), c.anon);
        EXPECT_EQ(isHighAnonymous(c.record), c.high);
        EXPECT_EQ(supportsPost(c.record), c.post);
        EXPECT_EQ(isVoid(c.record), c.isVoid);
    }
    EXPECT_EQ(normalAddress("proxy.example:0080x->Japan"), "proxy.example:80");
}

TEST(ProxyRecordTest, AddressesWithAKindKeepIt) {
    using cl::relay::ProxyScheme;
    struct Case {
        const char* record;
        ProxyScheme scheme;
        const char* user;
        const char* host;
        int port;
        const char* address;  // as written
        const char* normal;   // rebuilt: scheme and user kept, HTTP's scheme left out
        const char* countryKey;
    } cases[] = {
        {"socks5://203.0.113.7:1080->Germany (anonymous)", ProxyScheme::Socks5, "", "203.0.113.7",
         1080, "socks5://203.0.113.7:1080", "socks5://203.0.113.7:1080", "Germany "},
        {"SOCKS4A://proxy.example:01080->Japan", ProxyScheme::Socks4a, "", "proxy.example", 1080,
         "SOCKS4A://proxy.example:01080", "socks4a://proxy.example:1080", "Japan"},
        {"https://proxy.example:443->Peru <supports POST>", ProxyScheme::Https, "", "proxy.example",
         443, "https://proxy.example:443", "https://proxy.example:443", "Peru"},
        {"http://alice@192.0.2.1:3128->Chile", ProxyScheme::Http, "alice", "192.0.2.1", 3128,
         "http://alice@192.0.2.1:3128", "alice@192.0.2.1:3128", "Chile"},
        {"socks5://bob@192.0.2.1:1080", ProxyScheme::Socks5, "bob", "192.0.2.1", 1080,
         "socks5://bob@192.0.2.1:1080", "socks5://bob@192.0.2.1:1080", ""},
        {"http://192.0.2.1:3128->Chile", ProxyScheme::Http, "", "192.0.2.1", 3128,
         "http://192.0.2.1:3128", "192.0.2.1:3128", "Chile"},
        // Plain records read as they always did, odd ports included.
        {"192.0.2.9:08080->Japan", ProxyScheme::Http, "", "192.0.2.9", 8080, "192.0.2.9:08080",
         "192.0.2.9:8080", "Japan"},
        // A scheme with an address that does not parse: the old rules, so it fails where used.
        {"socks5://192.0.2.9:80x->Japan", ProxyScheme::Http, "", "socks5", 0,
         "socks5://192.0.2.9:80x", "socks5:0", "Japan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto proxy = proxyOf(c.record);
        EXPECT_EQ(proxy.scheme, c.scheme);
        EXPECT_EQ(proxy.user, c.user);
        EXPECT_TRUE(proxy.password.empty());
        EXPECT_EQ(hostOf(c.record), c.host);
        EXPECT_EQ(portOf(c.record), c.port);
        EXPECT_EQ(addressOf(c.record), c.address);
        EXPECT_EQ(normalAddress(c.record), c.normal);
        EXPECT_EQ(plainCountryKey(detailsOf(c.record)), c.countryKey);
    }
    // A password typed into an address is never part of its rebuilt text.
    EXPECT_EQ(normalAddress("socks5://alice:s3cret@192.0.2.1:1080"),
              "socks5://alice@192.0.2.1:1080");
}

TEST(ProxyRecordTest, CountryKeys) {
    struct Case {
        const char* details;
        const char* plain;
        const char* filtered;
    } cases[] = {
        {"Germany (anonymous) <supports POST>", "Germany ", "Germany "},
        {"Germany (high-anonymous)", "Germany ", "Germany "},
        {"Germany <supports POST>", "Germany", "Germany "},
        {"Germany", "Germany", "Germany"},
        {"United States (anonymous)", "United States ", "United States "},
        {"<supports POST>", "<supports POST>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        EXPECT_EQ(plainCountryKey(c.details), c.plain);
        EXPECT_EQ(filteredCountryKey(c.details), c.filtered);
    }
}

class ListFilesTest : public ListsFixture {};

TEST_F(ListFilesTest, RecordListFixtures) {
    const Strings three = {"203.0.113.7:8080->Germany (anonymous) <supports POST>",
                           "198.51.100.2:3128->Brazil (high-anonymous)", "192.0.2.9:80->Japan"};
    struct Case {
        const char* fixture;
        Strings usable;
        std::size_t all;
    } cases[] = {
        {"lines.txt", three, 3},
        {"oneline.txt", three, 3},
        {"spread.txt", three, 3},
        {"void.txt", {"203.0.113.7:8080->Germany (anonymous)", "192.0.2.9:80->Japan"}, 4},
        {"nobr.txt", {}, 0},
        {"missing.txt", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto all = readRecordList(fixturePath(c.fixture));
        EXPECT_EQ(all.size(), c.all);
        EXPECT_EQ(usableRecords(all), c.usable);
    }
}

TEST_F(ListFilesTest, MyProxiesReadStopsAtEmptyLineAndRebuildsAddresses) {
    installFixture("myproxies.txt", kMyProxiesFile);
    const std::vector<TestedRow> want = {
        {"203.0.113.7:8080", "Germany (anonymous)", "Not Tested", "N/A"},
        {"proxy.example:80", "Brazil <supports POST>", "Not Tested", "N/A"},
    };
    EXPECT_EQ(readMyProxies(), want);
    EXPECT_EQ(parseMyProxies("192.0.2.9:80\r\n"),
              (std::vector<TestedRow>{{"192.0.2.9:80", "", "Not Tested", "N/A"}}));

    ASSERT_TRUE(writeMyProxies(want));
    EXPECT_EQ(fileText(kMyProxiesFile),
              "203.0.113.7:8080->Germany (anonymous)\r\nproxy.example:80->Brazil <supports "
              "POST>\r\n");
    EXPECT_EQ(readMyProxies(), want);
}

TEST_F(ListFilesTest, DriverListLines) {
    ASSERT_TRUE(writeDriverList({{"192.0.2.9:80", "", "No"},
                                 {"192.0.2.8:80", " ", "Yes"},
                                 {"192.0.2.7:3128", "Germany (anonymous)", "Yes"}}));
    EXPECT_EQ(fileText(kProxyDriverFile),
              "192.0.2.9:80->N / A<br />\r\n"
              "192.0.2.8:80->N / A <supports POST><br />\r\n"
              "192.0.2.7:3128->Germany (anonymous) <supports POST><br />\r\n");
}

TEST_F(ListFilesTest, MergeAndDownloads) {
    ASSERT_TRUE(mergeAllProxies());  // both inputs missing: an empty file
    EXPECT_TRUE(listFileExists(kAllProxiesFile));
    EXPECT_EQ(fileText(kAllProxiesFile), "");

    EXPECT_FALSE(writeDownloadedList(kCLWebsiteFile, ""));
    EXPECT_FALSE(listFileExists(kCLWebsiteFile));
    ASSERT_TRUE(writeDownloadedList(kCLWebsiteFile, "a:1->X<br />\nb:2->Y<br />\r\n"));
    EXPECT_EQ(fileText(kCLWebsiteFile), "a:1->X<br />\r\nb:2->Y<br />\r\n");
    EXPECT_FALSE(writeDownloadedList(kCLWebsiteFile, ""));  // a failed download keeps the file
    EXPECT_EQ(fileText(kCLWebsiteFile), "a:1->X<br />\r\nb:2->Y<br />\r\n");

    writeDriverList({{"c:3", "Z", ""}});
    ASSERT_TRUE(mergeAllProxies());
    EXPECT_EQ(fileText(kAllProxiesFile), "c:3->Z<br />a:1->X<br />b:2->Y<br />");
}

// A writer killed in the middle of its write leaves the previous file whole.
TEST_F(ListFilesTest, InterruptedWriterLeavesPreviousFileWhole) {
    const std::vector<TestedRow> before = {{"192.0.2.1:80", "Japan", "", ""}};
    ASSERT_TRUE(writeMyProxies(before));
    const std::string previous = fileText(kMyProxiesFile);
    const std::string path = listFilePath(kMyProxiesFile);

    std::vector<TestedRow> big;
    for (int i = 0; i < 20000; ++i)
        big.push_back({"192.0.2.2:" + std::to_string(i), "Peru", "", ""});
    const std::string text = myProxiesText(big);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file-size limit stops the writer with SIGXFSZ after its first 4 KB.
        ::signal(SIGXFSZ, SIG_DFL);
        struct rlimit lim {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        writeListFile(path, text);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not interrupted";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(fileText(kMyProxiesFile), previous);
    EXPECT_EQ(readMyProxies().size(), 1u);
}

}  // namespace
