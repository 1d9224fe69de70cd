// The one line reading behind our ini files, profiles.ini and kioslaverc: kinds, names and
// the places of lines, so an edit keeps every other byte.
#include "platform/ini/IniLines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cl::platform::IniLine;
using cl::platform::iniLines;
using Kind = IniLine::Kind;

TEST(IniLinesTest, KindsNamesAndPlaces) {
    const std::string text =
        "\xEF\xBB\xBF[Proxy Settings][$i]\r\n"
        "  httpProxy[$e] = http://h 8080 \r\n"
        "; note\n"
        "\n"
        "#Path=x\n"
        "NoEquals\n"
        "[ Profile0 ]\n"
        "Path=a=b";
    struct Row {
        Kind kind;
        std::string name, value, line;
    } rows[] = {
        {Kind::Section, "Proxy Settings", "", "[Proxy Settings][$i]"},
        {Kind::Key, "httpProxy[$e]", " http://h 8080", "  httpProxy[$e] = http://h 8080 "},
        {Kind::Comment, "", "", "; note"},
        {Kind::Blank, "", "", ""},
        {Kind::Key, "#Path", "x", "#Path=x"},
        {Kind::Key, "NoEquals", "", "NoEquals"},
        {Kind::Section, "Profile0", "", "[ Profile0 ]"},
        {Kind::Key, "Path", "a=b", "Path=a=b"},
    };
    const auto lines = iniLines(text);
    ASSERT_EQ(lines.size(), std::size(rows));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].line);
        const IniLine& l = lines[i];
        EXPECT_EQ(l.kind, rows[i].kind);
        EXPECT_EQ(l.name, rows[i].name);
        EXPECT_EQ(l.value, rows[i].value);
        EXPECT_EQ(text.substr(l.begin, l.end - l.begin), rows[i].line);
        // Lines follow each other with nothing between them.
        EXPECT_EQ(l.next, i + 1 < lines.size() ? lines[i + 1].begin : text.size());
    }
    EXPECT_EQ(lines.front().begin, 3u);  // after the byte order mark
}

}  // namespace
