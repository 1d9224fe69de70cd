// The script and object filter: the tag table, case, lengths, NUL, and the settings switch.
#include <gtest/gtest.h>

#include <string>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "relay/ResponseFilter.h"
#include "relay/TagFilter.h"
#include "tests/support/TempPrefix.h"

namespace cl::relay {
namespace {

// Tests the in-place tag filter and the response filter that reads its settings. The tag filter
// overwrites opening and closing script and object tags with same-length text, matched without
// case, so the buffer size never changes. It stops at the first NUL and leaves tags cut off at the
// end or without a closing bracket unchanged. ResponseFilter reads the two settings again on each
// call, so a change takes effect on the next chunk.
struct FilterCase {
    const char* name;
    bool scripts;
    bool objects;
    std::string in;
    std::string out;
};

TEST(TagFilter, Table) {
    const FilterCase cases[] = {
        {"scripts_blocked_objects_pass", true, false,
         "<SCRIPT src=\"a.js\">x()</ScRiPt><object data=o></object>",
         "<noscri src=\"a.js\">x()</noscri><object data=o></object>"},
        {"objects_blocked_scripts_pass", false, true,
         "<script>x</script><OBJECT classid=c></Object>",
         "<script>x</script><noobj  classid=c></noobj> "},
        {"both", true, true, "a<script>b</script>c<object>d</object>e",
         "a<noscri>b</noscri>c<noobj >d</noobj> e"},
        {"neither", false, false, "<script></script><object></object>",
         "<script></script><object></object>"},
        {"any_text_starting_with_the_tag", true, false, "<scripts>", "<noscris>"},
        {"tag_cut_at_chunk_end_passes", true, true, "text <scr", "text <scr"},
        {"closing_tag_needs_its_bracket", true, true, "</script </object", "</script </object"},
        {"bytes_after_nul_untouched", true, true, std::string("<script>\0<script></object>", 26),
         std::string("<noscri>\0<script></object>", 26)},
        {"repeated", true, false, "<script><script><script>", "<noscri><noscri><noscri>"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = c.in;
        filterTags(s.data(), s.size(), c.scripts, c.objects);
        EXPECT_EQ(s, c.out);
        // Replacements have the same length, e.g. "</object>" and "</noobj> " are both 9 bytes.
        EXPECT_EQ(s.size(), c.in.size());
    }
}

// Settings written in these tests go through the PrefixTest fixture.
class ResponseFilterTest : public test::PrefixTest {};

TEST_F(ResponseFilterTest, FollowsTheSettingsAtEveryChunk) {
    const std::string page = "<script src=x></SCRIPT><object></object>";
    auto filtered = [&] {
        std::string s = page;
        // ResponseFilter filters in place and returns the length, which stays the same.
        EXPECT_EQ(ResponseFilter(s.data(), s.size()), page.size());
        return s;
    };
    EXPECT_EQ(filtered(), page);  // both absent
    core::RegDwordValue(core::settings::kEnableJS).Set(1);
    EXPECT_EQ(filtered(), "<noscri src=x></noscri><object></object>");
    core::RegDwordValue(core::settings::kEnableActiveX).Set(1);
    EXPECT_EQ(filtered(), "<noscri src=x></noscri><noobj ></noobj> ");
    core::RegDwordValue(core::settings::kEnableJS).Set(2);  // only 1 blocks
    EXPECT_EQ(filtered(), "<script src=x></SCRIPT><noobj ></noobj> ");
}

}  // namespace
}  // namespace cl::relay
