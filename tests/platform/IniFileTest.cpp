// The private-profile writer keeps every byte it was not asked to change.
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "tests/support/TempPrefix.h"

namespace fs = std::filesystem;
using cl::platform::IniFile;
using cl::platform::Paths;

namespace {

// Each row runs setInText on in-memory text and compares the entire result. Any byte changed
// outside the edited line therefore fails the row. The rows cover where a new key or section
// lands, line ends, case and blanks in names, duplicates, and texts that are empty or have no
// final line end.
TEST(IniText, WriteTable) {
    struct Case {
        const char* what;
        // out is the whole expected text, not just the edited line. A new section added to a text
        // with no final line end gets one before and after it, while a new key in such a text
        // keeps the last line unterminated.
        std::string in, section, key, value, out;
    } cases[] = {
        {"replace in place, rest kept",
         "[Proxy]\r\nUse HTTP=0\r\nHTTP Server=old:1\r\n\r\n[User Prefs]\r\nHome URL=x\r\n",
         "Proxy", "Use HTTP", "1",
         "[Proxy]\r\nUse HTTP=1\r\nHTTP Server=old:1\r\n\r\n[User Prefs]\r\nHome URL=x\r\n"},
        {"names ignore case and blanks; the file's spelling stays",
         "[ proxy ]\r\n  use http = 0\r\nX=1\r\n", "PROXY", "Use HTTP", "1",
         "[ proxy ]\r\nuse http=1\r\nX=1\r\n"},
        {"missing key after the section's last line, before its blank lines",
         "[Proxy]\r\nUse HTTP=1\r\n\r\n[Other]\r\nA=1\r\n", "Proxy", "HTTP Server",
         "127.0.0.1:8080",
         "[Proxy]\r\nUse HTTP=1\r\nHTTP Server=127.0.0.1:8080\r\n\r\n[Other]\r\nA=1\r\n"},
        {"missing key in an empty section at the end", "[A]\r\nx=1\r\n[Proxy]\r\n", "proxy",
         "Use HTTP", "0", "[A]\r\nx=1\r\n[Proxy]\r\nUse HTTP=0\r\n"},
        {"missing section at the end", "[Proxy]\r\nUse HTTP=1\r\n", "User Prefs", "Home URL",
         "http://s/", "[Proxy]\r\nUse HTTP=1\r\n[User Prefs]\r\nHome URL=http://s/\r\n"},
        {"LF file keeps LF", "[a]\nx=1\n", "a", "y", "2", "[a]\nx=1\ny=2\n"},
        {"LF file, new section", "[a]\nx=1\n", "b", "y", "2", "[a]\nx=1\n[b]\ny=2\n"},
        {"no final line end, new key", "[a]\r\nx=1", "a", "y", "2", "[a]\r\nx=1\r\ny=2"},
        {"no final line end, replaced key", "[a]\r\nx=1", "a", "x", "5", "[a]\r\nx=5"},
        {"no final line end, new section", "[a]\r\nx=1", "b", "y", "2",
         "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
        {"empty file", "", "Proxy", "Use HTTP", "1", "[Proxy]\r\nUse HTTP=1\r\n"},
        {"same key in another section is not it", "[Other]\r\nUse HTTP=7\r\n[Proxy]\r\nA=1\r\n",
         "Proxy", "Use HTTP", "1", "[Other]\r\nUse HTTP=7\r\n[Proxy]\r\nA=1\r\nUse HTTP=1\r\n"},
        {"lines before any section and comments are no keys",
         "Use HTTP=9\r\n[Proxy]\r\n;Use HTTP=3\r\n", "Proxy", "Use HTTP", "1",
         "Use HTTP=9\r\n[Proxy]\r\n;Use HTTP=3\r\nUse HTTP=1\r\n"},
        {"first of two equal keys", "[P]\r\nk=1\r\nK=2\r\n", "p", "k", "3",
         "[P]\r\nk=3\r\nK=2\r\n"},
        {"byte order mark and other bytes kept",
         "\xEF\xBB\xBF[Proxy]\r\nUse HTTP=0\r\nN=\xE9\xFF\r\n", "Proxy", "Use HTTP", "1",
         "\xEF\xBB\xBF[Proxy]\r\nUse HTTP=1\r\nN=\xE9\xFF\r\n"},
        {"empty value", "[a]\r\nx=1\r\n", "a", "x", "", "[a]\r\nx=\r\n"},
    };
    // ASSERT_TRUE leaves the test at the first refused row, so an empty result is never
    // dereferenced; the row's label is streamed so a failure names its case.
    for (const auto& c : cases) {
        const auto out = IniFile::setInText(c.in, c.section, c.key, c.value);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(*out, c.out) << c.what;
    }
}

// Each call would put into the file a line break, a '=' inside a key, a ']' inside a section name,
// or an empty or blank-only name, any of which would read back as different lines; setInText must
// give an empty result for all of them.
TEST(IniText, RefusesWhatWouldBreakLines) {
    const std::string text = "[a]\r\nx=1\r\n";
    // The value carries CRLF and a section header, which would start a new section.
    EXPECT_FALSE(IniFile::setInText(text, "a", "x", "1\r\n[b]"));
    EXPECT_FALSE(IniFile::setInText(text, "a", "x=y", "1"));
    EXPECT_FALSE(IniFile::setInText(text, "a]", "x", "1"));
    EXPECT_FALSE(IniFile::setInText(text, "", "x", "1"));
    EXPECT_FALSE(IniFile::setInText(text, "a", " ", "1"));
    EXPECT_FALSE(IniFile::setInText(text, "a\n", "x", "1"));
}

// One fixed text covers the read rules: names match ignoring case, blanks around a value are
// trimmed, surrounding double quotes are dropped, comment lines and lines before the first section
// are no keys, and a key is sought only inside its own section.
TEST(IniText, ReadTable) {
    const std::string text =
        "top=0\r\n[Proxy]\r\nUse HTTP = 1 \r\nHTTP Server=\"127.0.0.1:8080\"\r\n;Gone=1\r\n"
        "Empty=\r\n[User Prefs]\r\nHome URL=http://s/\r\n";
    struct Case {
        const char *section, *key;
        // nullopt means the key was not found; an empty string means it is present with an empty
        // value, and the two must stay distinct.
        std::optional<std::string> value;
    } cases[] = {
        {"proxy", "use http", "1"},
        {"Proxy", "HTTP Server", "127.0.0.1:8080"},
        {"Proxy", "Empty", ""},
        {"Proxy", "Home URL", std::nullopt},
        {"Proxy", "Gone", std::nullopt},
        {"Proxy", "top", std::nullopt},
        {"User Prefs", "Home URL", "http://s/"},
        {"Missing", "x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniFile::getFromText(text, c.section, c.key), c.value)
            << c.section << "/" << c.key;
}

// The shared prefix fixture supplies world_, whose home and scratch folders are used below.
class IniFileTest : public cl::test::PrefixTest {};

TEST_F(IniFileTest, EditsTheFileThroughWindowsPaths) {
    // Opera's profile file on the host, found ignoring case through the mount.
    const std::string host = world_.home() + "/.opera/opera6.ini";
    // The host file is spelled in lower case while the path used below says Opera6.ini, so finding
    // it depends on case-insensitive lookup through the mount.
    fs::create_directories(fs::path(host).parent_path());
    ASSERT_TRUE(cl::platform::writeFileAtomic(host, "[Proxy]\r\nUse HTTP=0\r\n"));
    // The mode is set before any edit so the check further down shows that both rewrites kept it.
    fs::permissions(host, fs::perms(0600));
    const std::string win =
        Paths::profileDir() + "\\Application Data\\Opera\\Opera\\profile\\Opera6.ini";

    // The first write adds a missing key after the section's last line; the second replaces an
    // existing one in place, so the expected text keeps the original key first.
    EXPECT_TRUE(IniFile::writeString(win, "Proxy", "HTTP Server", "127.0.0.1:8080"));
    EXPECT_TRUE(IniFile::writeString(win, "Proxy", "Use HTTP", "1"));
    EXPECT_EQ(cl::platform::readFile(host),
              std::string("[Proxy]\r\nUse HTTP=1\r\nHTTP Server=127.0.0.1:8080\r\n"));
    // Lower-case section and key names still find the value just written.
    EXPECT_EQ(IniFile::readString(win, "proxy", "http server"), "127.0.0.1:8080");
    EXPECT_EQ(fs::status(host).permissions() & fs::perms::all, fs::perms(0600));
    // No temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(host).parent_path()), {}), 1);
}

// A missing file in an existing folder is created holding only the new section; a folder of that
// name, a missing parent folder or a relative path makes writeString fail, and reading a file that
// does not exist gives an empty result.
TEST_F(IniFileTest, MissingFileIsCreatedUnreadableOneIsLeft) {
    const std::string dir = world_.dir() + "/ini";
    fs::create_directories(dir);
    EXPECT_TRUE(IniFile::writeString(dir + "/new.ini", "Proxy", "Use HTTP", "0"));
    EXPECT_EQ(cl::platform::readFile(dir + "/new.ini"), std::string("[Proxy]\r\nUse HTTP=0\r\n"));
    fs::create_directories(dir + "/folder.ini");
    EXPECT_FALSE(IniFile::writeString(dir + "/folder.ini", "Proxy", "Use HTTP", "0"));
    EXPECT_FALSE(IniFile::writeString(dir + "/missing/x.ini", "Proxy", "Use HTTP", "0"));
    EXPECT_FALSE(IniFile::writeString("relative.ini", "Proxy", "Use HTTP", "0"));
    EXPECT_FALSE(IniFile::readString(dir + "/none.ini", "Proxy", "Use HTTP"));
}

}  // namespace
