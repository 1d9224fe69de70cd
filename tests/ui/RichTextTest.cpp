// The markup rendered by Qt itself (offscreen): what a reader sees, checked through the text
// document Qt builds from our rich text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QWidget>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempPrefix.h"
#include "ui/markup/MarkupColours.h"
#include "ui/markup/MarkupSource.h"
#include "ui/qt/HelpTooltip.h"
#include "ui/qt/MarkupRichText.h"

using namespace cl::ui;

namespace {

// Every test needs the shared application before any text document or widget is built.
class RichTextTest : public ::testing::Test {
  protected:
    void SetUp() override { cl::test::qtApp(); }

    // Renders markup into a document.
    static std::unique_ptr<QTextDocument> render(std::string_view source, bool multiLine = true) {
        // render checks the status of every source, so a source that is meant to fail cannot go
        // through it.
        RichTextOptions o;
        o.multiLine = multiLine;
        const auto r = markupToRichText(source, o);
        EXPECT_EQ(r.status, markup::ParseStatus::Ok) << source;
        auto doc = std::make_unique<QTextDocument>();
        doc->setHtml(r.html);
        return doc;
    }

    // The character format at the first occurrence of needle.
    static QTextCharFormat formatAt(QTextDocument& doc, const QString& needle) {
        // QTextCursor::charFormat reports the format of the character before the cursor. Moving to
        // one past the match start therefore gives the needle's first character, not whatever
        // comes before it.
        const QTextCursor found = doc.find(needle);
        EXPECT_FALSE(found.isNull()) << needle.toStdString();
        QTextCursor c(&doc);
        c.setPosition(found.selectionStart() + 1);
        return c.charFormat();
    }
};

// Entity bytes come out as their Unicode characters, and UTF-8 input is kept. CRLF becomes a new
// line in multi-line mode and vanishes in single-line mode. Unknown tags are dropped but their
// text is kept, and a lone "<" survives.
TEST_F(RichTextTest, TextAndEntitiesAsTheReaderSeesThem) {
    struct Case {
        const char* source;
        bool multiLine;
        QString plain;
    } cases[] = {
        {"&lt;b&gt;x", true, "<b>x"},
        {"&euro;5 &copy; &trade; &bull; &pound; &reg; &para; &iquest;", true,
         QString::fromUtf8("€5 © ™ • £ ® ¶ ¿")},
        {"caf\xC3\xA9 &amp; &quot;q&quot;", true, QString::fromUtf8("café & \"q\"")},
        {"one\r\ntwo", true, "one\ntwo"},
        {"one\r\ntwo", false, "onetwo"},
        {"a <unknown>b</unknown> 1 < 2", true, "a b 1 < 2"},
    };
    for (const auto& c : cases) {
        auto doc = render(c.source, c.multiLine);
        EXPECT_EQ(doc->toPlainText(), c.plain) << c.source;
    }
}

TEST_F(RichTextTest, TagsAndStyleSheetReachTheFormats) {
    auto doc = render(
        "<b>bold</b> plain <i>it</i> <u>un</u> <s>st</s> <font color=darkseagreen face=Arial "
        "size=14>green</font> <h2>head</h2><code>code</code> <span class=cpp-comment>note</span>");
    EXPECT_EQ(formatAt(*doc, "bold").fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(*doc, "plain").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(*doc, "it").fontItalic());
    EXPECT_TRUE(formatAt(*doc, "un").fontUnderline());
    EXPECT_TRUE(formatAt(*doc, "st").fontStrikeOut());
    const auto green = formatAt(*doc, "green");
    EXPECT_EQ(green.foreground().color(), QColor("#8FBC8F"));
    EXPECT_EQ(green.fontFamilies().toStringList().value(0), "Arial");
    EXPECT_EQ(green.fontPointSize(), 14.0);
    const auto head = formatAt(*doc, "head");
    // The h2 colour and its 13 pt size come from the default sheet, not from the source.
    EXPECT_EQ(head.foreground().color(), QColor("#ff9900"));
    EXPECT_EQ(head.fontPointSize(), 13.0);
    EXPECT_EQ(formatAt(*doc, "code").foreground().color(), QColor("#990000"));
    const auto note = formatAt(*doc, "note");
    EXPECT_EQ(note.foreground().color(), QColor("green"));
    EXPECT_TRUE(note.fontItalic());
    // Body text: 10pt Verdana, black, from the default sheet.
    const auto plain = formatAt(*doc, "plain");
    EXPECT_EQ(plain.fontPointSize(), 10.0);
    EXPECT_EQ(plain.fontFamilies().toStringList().value(0), "Verdana");
}

// A cell with a gradient effect keeps its gold background colour, while the transparent effect
// leaves the cell with no brush at all.
TEST_F(RichTextTest, TablesKeepTheirCellsAndColours) {
    auto doc = render(
        "<table border=1><tr><td bgcolor=gold bgeffect=vgradient>A</td>"
        "<td bgcolor=gold bgeffect=transparent>B</td></tr></table>");
    const QTextCursor a = doc->find("A");
    const QTextCursor b = doc->find("B");
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    ASSERT_NE(a.currentTable(), nullptr);
    const auto cellA = a.currentTable()->cellAt(a);
    const auto cellB = b.currentTable()->cellAt(b);
    EXPECT_EQ(cellA.column(), 0);
    EXPECT_EQ(cellB.column(), 1);
    EXPECT_EQ(cellA.format().background().color(), QColor("gold"));
    EXPECT_EQ(cellB.format().background().style(), Qt::NoBrush);
}

TEST_F(RichTextTest, PercentSizesFollowTheEnclosingSize) {
    auto doc = render("<font size=20>big <small>small</small></font> <h6>six</h6>");
    // 75% of the enclosing 20 pt is 15 pt. For h6, 65% of the body's 10 pt is 6.5, which is
    // checked within 0.05.
    EXPECT_EQ(formatAt(*doc, "small").fontPointSize(), 15.0);       // 75% of 20pt
    EXPECT_NEAR(formatAt(*doc, "six").fontPointSize(), 6.5, 0.05);  // 65% of the body's 10pt
}

TEST_F(RichTextTest, EveryColourNameMatchesQt) {
    for (const auto& c : markup::namedColours()) {
        const QColor qt = QColor::fromString(QString::fromUtf8(c.name));
        ASSERT_TRUE(qt.isValid()) << c.name;
        // Only the low 24 bits are compared, because QColor::rgb() sets the alpha byte and c.rgb
        // holds red, green and blue alone.
        EXPECT_EQ(static_cast<std::uint32_t>(qt.rgb() & 0xFFFFFF), c.rgb) << c.name;
    }
}

TEST_F(RichTextTest, TooltipTitleAndBody) {
    markup::TooltipDescription d;
    d.title = "Rotate";
    d.body = "Changes the proxy\non a timer";
    d.titleSeparator = true;
    d.titleSeparatorColour = markup::Rgb{255, 255, 255};
    QTextDocument doc;
    doc.setHtml(tooltipRichText(d));
    // The rule takes a line of its own; indented lines start with four blanks.
    EXPECT_EQ(doc.toPlainText(), "Rotate\n\nChanges the proxy\n    on a timer");
    // The title is bold, and so is the first line of the body; the indented continuation line is
    // not.
    EXPECT_EQ(formatAt(doc, "Rotate").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(doc, "Changes").fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(doc, "timer").fontWeight(), QFont::Bold);
    d.body.clear();
    // With no body, nothing is produced, even though a title is set.
    EXPECT_TRUE(tooltipRichText(d).isEmpty());

    markup::TooltipDescription untitled;
    untitled.body = "first\nsecond";
    untitled.footer = "More in the guide";
    doc.setHtml(tooltipRichText(untitled));
    // Without a title there is no rule. The body's lines and the footer are set apart by blank
    // lines.
    EXPECT_EQ(doc.toPlainText(), "first\n\nsecond\n\nMore in the guide");
}

TEST_F(RichTextTest, RefusedAndUnfinishedSources) {
    // A source over the limit gives no HTML at all, while an unclosed tag still gives HTML that
    // shows the raw text.
    const auto big = markupToRichText(std::string(markup::kMaxSourceBytes + 1, 'x'));
    EXPECT_EQ(big.status, markup::ParseStatus::TooLarge);
    EXPECT_TRUE(big.html.isEmpty());
    const auto open = markupToRichText("fine <b");
    EXPECT_EQ(open.status, markup::ParseStatus::UnclosedTag);
    QTextDocument doc;
    doc.setHtml(open.html);
    EXPECT_EQ(doc.toPlainText(), "fine <b");
}

TEST_F(RichTextTest, DeepNestingStaysSmall) {
    // 4000 levels of indent and bold, none of them closed, come to 52,000 source bytes. The HTML
    // must stay under 64 bytes per source byte and still hold every x.
    std::string deep;
    for (int i = 0; i < 4000; ++i)
        deep += "<indent><b>x\n";
    ASSERT_LE(deep.size(), markup::kMaxSourceBytes);
    const auto r = markupToRichText(deep);
    EXPECT_EQ(r.status, markup::ParseStatus::Ok);
    EXPECT_LT(r.html.size(), 64 * static_cast<qsizetype>(deep.size()));
    QTextDocument doc;
    doc.setHtml(r.html);
    EXPECT_EQ(doc.toPlainText().count('x'), 4000);
}

TEST_F(RichTextTest, DesktopColoursAndFont) {
    // InfoText is taken from the application's tooltip text colour, and the desktop markup font
    // always has a face.
    const QColor tip = QApplication::palette().color(QPalette::ToolTipText);
    const auto rgb = desktopColour(markup::SystemColour::InfoText);
    EXPECT_EQ(QColor(rgb.red, rgb.green, rgb.blue), tip);
    EXPECT_FALSE(desktopMarkupFont().face.empty());
}

TEST_F(RichTextTest, HelpTooltipShowsOnlyWhileShowTooltipsIsOne) {
    // TempPrefix gives the settings written below a place of their own for this test.
    cl::test::TempPrefix world;
    QWidget w;
    w.resize(120, 40);
    w.show();
    setHelpTooltip(&w, "Update", "Press this button<br>to check");
    const QString text = helpTooltipText(&w);
    EXPECT_TRUE(text.contains("<b>Update</b>")) << text.toStdString();
    // setHelpTooltip keeps the text to itself and leaves the widget's own toolTip empty, so the
    // setting alone decides what is shown.
    EXPECT_TRUE(w.toolTip().isEmpty());  // nothing shows it behind the setting's back
    cl::core::RegDwordValue(cl::core::settings::kShowTooltips).Set(0);
    EXPECT_TRUE(cl::test::shownTooltip(&w).isEmpty());
    // The value is read at the next hover, so changing it takes effect without calling
    // setHelpTooltip again.
    cl::core::RegDwordValue(cl::core::settings::kShowTooltips).Set(1);  // read at the next hover
    EXPECT_EQ(cl::test::shownTooltip(&w), text);
}

}  // namespace
