// The markup's vocabulary and source handling, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "ui/markup/BackgroundEffect.h"
#include "ui/markup/DefaultFont.h"
#include "ui/markup/LineBreaker.h"
#include "ui/markup/MarkupColours.h"
#include "ui/markup/MarkupReader.h"
#include "ui/markup/MarkupSource.h"
#include "ui/markup/MarkupTags.h"
#include "ui/markup/StyleSheet.h"

using namespace cl::ui::markup;

namespace {

// The expected text is a std::string so that a case can hold a single raw byte.
struct TextCase {
    const char* in;
    std::string out;
};

TEST(MarkupSource, EntitiesBecomeTheirBytes) {
    // Each known entity name becomes one byte, except "&lt;", which becomes "<<", a doubled "<"
    // that readMarkup later shows as a literal "<". Replacements are not scanned again. Unknown
    // names, a missing semicolon and a name in the wrong case are all left as they are.
    const TextCase cases[] = {
        {"&amp;", "&"},
        {"&bull;", "\x95"},
        {"&copy;", "\xA9"},
        {"&euro;", std::string(1, '\x88')},
        {"&gt;", ">"},
        {"&iquest;", "\xBF"},
        {"&lt;", "<<"},
        {"&nbsp;", " "},
        {"&para;", "\xB6"},
        {"&pound;", "\xA3"},
        {"&quot;", "\""},
        {"&reg;", "\xAE"},
        {"&trade;", "\x99"},
        {"a&lt;b&gt;c&amp;d", "a<<b>c&d"},
        {"&amp;lt;", "&lt;"},  // a replacement is not read again
        {"&unknown; & &amp", "&unknown; & &amp"},
        {"&AMP;", "&AMP;"},  // entity names are exact
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceEntities(c.in), c.out) << c.in;
    // The euro entity is compared with a one-byte string built with an explicit length, and
    // against a different byte, so the table entry is pinned down exactly.
    EXPECT_EQ(replaceEntities("&euro;"), std::string("\x88", 1));
    EXPECT_NE(replaceEntities("&euro;"), std::string("\x80", 1));
}

// In single-line mode, \r, \n and \t are dropped. In multi-line mode, \n becomes <br> and \t
// becomes <t>, while a lone \r is still dropped. Entities are replaced in both modes.
TEST(MarkupSource, LinesInSingleAndMultiLineMode) {
    struct Case {
        const char* in;
        bool multi;
        const char* out;
    } cases[] = {
        {"one\r\ntwo\tthree", false, "onetwothree"},
        {"one\r\ntwo\tthree", true, "one<br>two<t>three"},
        {"a\rb", true, "ab"},
        {"\n\n", true, "<br><br>"},
        {"&lt;\n", false, "<<"},
    };
    for (const auto& c : cases) {
        const auto p = prepareSource(c.in, c.multi);
        EXPECT_EQ(p.status, SourceStatus::Ok);
        EXPECT_EQ(p.text, c.out) << c.in;
    }
    // Exactly kMaxSourceBytes is accepted. One byte more gives TooLarge and an empty text.
    const auto big = prepareSource(std::string(kMaxSourceBytes + 1, 'x'), true);
    EXPECT_EQ(big.status, SourceStatus::TooLarge);
    EXPECT_TRUE(big.text.empty());
    EXPECT_EQ(prepareSource(std::string(kMaxSourceBytes, 'x'), true).status, SourceStatus::Ok);
}

// Flattens the tokens into one string for comparison. Text is shown in brackets, and a tag by its
// name with each attribute as name=value, ending in "/>" when it closes itself. An attribute
// without a value shows as "name=".
std::string describe(const ParsedMarkup& m) {
    std::string s;
    for (const auto& t : m.tokens) {
        if (t.type == MarkupToken::Type::Text) {
            s += "[" + t.text + "]";
            continue;
        }
        s += t.type == MarkupToken::Type::Open ? "<" : "</";
        s += t.text;
        for (const auto& a : t.attributes)
            s += " " + a.name + "=" + a.value;
        s += t.selfClosing ? "/>" : ">";
    }
    return s;
}

// Tag and attribute names come out lower case, while values keep their case and lose their quotes.
// A "<" followed by a space or a digit, a "<>" and a doubled "<" all stay text, and "</>"
// vanishes. An unclosed tag at the end is kept as text with UnclosedTag. An unclosed quote ends at
// the ">".
TEST(MarkupReader, TokensOfPreparedText) {
    struct Case {
        const char* in;
        const char* tokens;
        ParseStatus status;
    } cases[] = {
        {"<b>bold</b>", "<b>[bold]</b>", ParseStatus::Ok},
        {"<<b>", "[<b>]", ParseStatus::Ok},  // the "&lt;b&gt;" case after preparation
        {"<FONT Color=#FF9900 face='Arial Black'>x", "<font color=#FF9900 face=Arial Black>[x]",
         ParseStatus::Ok},
        {"<ilst idres=9 mask cx=16 width=100%>", "<ilst idres=9 mask= cx=16 width=100%>",
         ParseStatus::Ok},
        {"a<br/>b<br x=1/>", "[a]<br/>[b]<br x=1/>", ParseStatus::Ok},
        {"1 < 2 <3", "[1 < 2 <3]", ParseStatus::Ok},
        {"<a href=\"http://x/?a=1&b=2\">l</a>", "<a href=http://x/?a=1&b=2>[l]</a>",
         ParseStatus::Ok},
        {"ok<b", "[ok<b]", ParseStatus::UnclosedTag},
        {"<>", "[<>]", ParseStatus::Ok},
        {"x</>y", "[xy]", ParseStatus::Ok},
        {"<td width=\"20>", "<td width=20>", ParseStatus::Ok},
    };
    for (const auto& c : cases) {
        const auto m = readMarkup(c.in);
        EXPECT_EQ(m.status, c.status) << c.in;
        EXPECT_EQ(describe(m), c.tokens) << c.in;
    }
    // Unlike the source limit, this is the reader's own limit on the prepared text.
    EXPECT_EQ(readMarkup(std::string(kMaxMarkupBytes + 1, 'x')).status, ParseStatus::TooLarge);
}

// End to end: "&lt;" is doubled by preparation, then read back as a single "<", so the reader sees
// one text token and no tag.
TEST(MarkupReader, LessThanEntityIsShownNotTakenAsTag) {
    const auto prepared = prepareSource("&lt;b&gt;", false);
    const auto m = readMarkup(prepared.text);
    ASSERT_EQ(m.tokens.size(), 1u);
    EXPECT_EQ(m.tokens[0].type, MarkupToken::Type::Text);
    EXPECT_EQ(m.tokens[0].text, "<b>");
}

// Kinds are compared as plain ints, which fixes the enum numbering. Lookup ignores case ("EM").
// Some tags share a kind (i and em, h6 and sup), and middle and bottom share a style but not a
// kind.
TEST(MarkupTags, Table) {
    struct Case {
        const char* name;
        int kind;
        const char* style;
    } cases[] = {
        {"b", 1, "bold"},
        {"indent", 2, "indent"},
        {"i", 3, "italic"},
        {"EM", 3, "italic"},
        {"u", 4, "underline"},
        {"strike", 5, "strikeout"},
        {"font", 6, "font"},
        {"hr", 7, ""},
        {"br", 8, ""},
        {"t", 9, ""},
        {"justify", 13, "justify"},
        {"baseline", 14, "baseline"},
        {"top", 15, "top"},
        {"middle", 16, "vcenter"},
        {"bottom", 17, "vcenter"},
        {"bmp", 18, ""},
        {"icon", 19, ""},
        {"ilst", 20, ""},
        {"string", 21, ""},
        {"h6", 22, "h6"},
        {"sup", 22, "sup"},
        {"span", 23, "span"},
        {"a", 24, "link"},
    };
    for (const auto& c : cases) {
        const auto t = lookupTag(c.name);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(static_cast<int>(t->kind), c.kind) << c.name;
        EXPECT_EQ(t->styleName, c.style) << c.name;
    }
    // Names outside the table, including the empty one, give no entry.
    EXPECT_FALSE(lookupTag("p"));
    EXPECT_FALSE(lookupTag("table"));
    EXPECT_FALSE(lookupTag(""));
}

// Colour names are matched without regard to case, and the grey spelling with "e" is kept for
// lightgrey alone. A number needs "#" and exactly six hex digits: three digits, bad digits and a
// missing "#" are all refused. A system name such as infobackground also resolves without a
// source.
TEST(MarkupColours, NamesAndNumbers) {
    EXPECT_EQ(namedColours().size(), 140u);
    struct Case {
        const char* text;
        std::optional<Rgb> rgb;
    } cases[] = {
        {"darkseagreen", Rgb{0x8F, 0xBC, 0x8F}},
        {"DarkSeaGreen", Rgb{0x8F, 0xBC, 0x8F}},
        {"lightgrey", Rgb{0xD3, 0xD3, 0xD3}},
        {"lightgray", std::nullopt},  // only "lightgrey" is spelled with "e" ...
        {"darkgrey", std::nullopt},   // ... and only it
        {"yellowgreen", Rgb{0x9A, 0xCD, 0x32}},
        {"#ff9900", Rgb{0xFF, 0x99, 0x00}},
        {"#FBEDBB", Rgb{0xFB, 0xED, 0xBB}},
        {"#fff", std::nullopt},
        {"#gg0000", std::nullopt},
        {"ff9900", std::nullopt},
        {"", std::nullopt},
        {"infobackground", Rgb{0xFF, 0xFF, 0xE1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseColour(c.text), c.rgb) << c.text;
    // colourHex writes the digits in upper case after "#".
    EXPECT_EQ(colourHex(Rgb{0x8F, 0xBC, 0x8F}), "#8FBC8F");
}

// Every system colour's name maps back to the same enum value, and there are 28 of them. A given
// source decides the value, while without one WindowText comes out black.
TEST(MarkupColours, SystemColoursFollowTheSource) {
    int count = 0;
    for (int i = 0; i < kSystemColourCount; ++i) {
        const auto c = static_cast<SystemColour>(i);
        const std::string name(systemColourName(c));
        EXPECT_EQ(systemColourByName(name), c) << name;
        ++count;
    }
    EXPECT_EQ(count, 28);
    const SystemColourSource source = [](SystemColour c) {
        return c == SystemColour::WindowText ? Rgb{1, 2, 3} : Rgb{};
    };
    EXPECT_EQ(parseColour("windowtext", source), (Rgb{1, 2, 3}));
    EXPECT_EQ(parseColour("WindowText"), (Rgb{0, 0, 0}));
}

// The default sheet has 16 rules in a fixed order, and find ignores case ("PRE"). In the malformed
// sheet, the line with no braces and the rule with no selector are dropped, two rules are left,
// and find("h1") sees the later, green one.
TEST(StyleSheet, DefaultSheetReadsBack) {
    const std::string text = defaultStyleSheetText();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "body {font-size: 10pt; color:black; font-family:Verdana}");
    const auto sheet = parseStyleSheet(text);
    EXPECT_EQ(sheet.status, SheetStatus::Ok);
    ASSERT_EQ(sheet.rules.size(), 16u);
    const char* order[] = {"body", "p",    "h1",      "h2",  "h3",  "h4",  "h5",    "h6",
                           "pre",  "code", "a:hover", "sub", "sup", "big", "small", ".cpp-comment"};
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(sheet.rules[i].selector, order[i]);
    const auto* pre = sheet.find("PRE");
    ASSERT_NE(pre, nullptr);
    ASSERT_EQ(pre->declarations.size(), 3u);
    EXPECT_EQ(pre->declarations[1].property, "font-family");
    EXPECT_EQ(unquote(pre->declarations[1].value), "Courier");
    EXPECT_EQ(sheet.find(".cpp-comment")->declarations[1].value, "italic");

    const auto bad = parseStyleSheet("h1 {color:red}\nnot a rule\n{color:blue}\nh1 {color:green}");
    EXPECT_EQ(bad.status, SheetStatus::Malformed);
    ASSERT_EQ(bad.rules.size(), 2u);
    EXPECT_EQ(bad.find("h1")->declarations[0].value, "green");
    EXPECT_EQ(parseStyleSheet(std::string(kMaxStyleSheetBytes + 1, ' ')).status,
              SheetStatus::TooLarge);
}

// Without a desktop font, a fixed description is used, and a given font is returned unchanged. For
// the face in the last three cases, the height grows by one in size with its sign kept (-12 to
// -13, 12 to 13), and 0 stays 0.
TEST(DefaultFont, VerdanaOrTheDesktopFont) {
    EXPECT_EQ(defaultFont(), (FontDescription{"Verdana", 16, 400, false, false, false}));
    const FontDescription tahoma{"Tahoma", -11, 700, true, true, true};
    EXPECT_EQ(defaultFont(tahoma), tahoma);
    EXPECT_EQ(defaultFont(FontDescription{"Segoe UI", -12, 400}).height, -13);
    EXPECT_EQ(defaultFont(FontDescription{"Segoe UI", 12, 400}).height, 13);
    EXPECT_EQ(defaultFont(FontDescription{"Segoe UI", 0, 400}).height, 0);
}

// Widths here are character counts. A line ends after the last break character that fits, and the
// break stays on that line: "one two three" with room 8 gives "one two " (8 characters) and then
// "three". A word longer than the room runs over and keeps its following space. Empty text gives
// no lines.
TEST(LineBreaker, WrapsAtTheLastPieceThatFits) {
    for (char c : std::string(" -.,!:;)}]?"))
        EXPECT_TRUE(isBreakCharacter(c)) << c;
    for (char c : std::string("a(/{[\"'_"))
        EXPECT_FALSE(isBreakCharacter(c)) << c;

    const TextWidth chars = [](std::string_view s) { return static_cast<int>(s.size()); };
    struct Case {
        const char* text;
        int room;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"short", 10, {"short"}},
        {"one two three", 8, {"one two ", "three"}},
        {"well-known fact", 6, {"well-", "known ", "fact"}},
        {"unbreakableword next", 5, {"unbreakableword ", "next"}},
        {"a,b;c", 4, {"a,b;", "c"}},
        {"", 5, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(breakLines(c.text, c.room, chars), c.lines) << c.text;
}

// Each name's index in the list is its enum value, both ways. Lookup ignores case, and a partial
// name such as "gradient" is refused.
TEST(BackgroundEffect, NamesInTheirOrder) {
    const char* names[] = {"transparent", "solid",      "hgradient",  "vgradient", "hcgradient",
                           "vcgradient",  "3hgradient", "3vgradient", "noise",     "diagshade",
                           "hshade",      "vshade",     "hbump",      "vbump",     "softbump",
                           "hardbump",    "metal"};
    for (int i = 0; i < kBackgroundEffectCount; ++i) {
        EXPECT_EQ(backgroundEffectByName(names[i]), static_cast<BackgroundEffect>(i)) << names[i];
        EXPECT_EQ(backgroundEffectName(static_cast<BackgroundEffect>(i)), names[i]);
    }
    EXPECT_EQ(backgroundEffectByName("METAL"), BackgroundEffect::Metal);
    EXPECT_FALSE(backgroundEffectByName("gradient"));
}

}  // namespace
