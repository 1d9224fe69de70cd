// Walks the read markup with a stack of open elements and writes Qt's HTML subset. Style-sheet
// properties are written inline, because a tooltip or label has no document style sheet; font
// sizes in percent are resolved here against the enclosing size for the same reason.
#include "ui/qt/MarkupRichText.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/Text.h"
#include "ui/markup/BackgroundEffect.h"
#include "ui/markup/MarkupSource.h"
#include "ui/markup/MarkupTags.h"
#include "ui/markup/StyleSheet.h"
#include "ui/qt/Text.h"

namespace cl::ui {
namespace {

using markup::Declaration;
using markup::MarkupToken;
using markup::TagKind;

// 0x80..0x9F of the ANSI code page; 0 marks the unassigned places.
constexpr std::array<char16_t, 32> kAnsiHigh{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Length of a valid UTF-8 sequence at s[i], or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    // The caller keeps i < s.size(); b reads without a bounds check, so each later byte is read
    // only after cont has confirmed it lies inside s.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; for
    // example C3 A9 gives a length of 2.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // Rejects overlong three-byte forms (E0 followed by less than A0) and the UTF-16 surrogate
        // range (ED followed by more than 9F).
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
        // pass U+10FFFF.
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;
        return 4;
    }
    // Stray continuation bytes and F5..FF end here, so the caller falls back to a single byte.
    return 0;
}

// Translates one style-sheet declaration into inline Qt CSS, or nullopt to drop it; sizePt holds
// the enclosing font size and is changed only when a font-size is accepted, so later declarations
// and the element's pushed size see the new value.
std::optional<QString> declarationCss(const Declaration& d, double& sizePt) {
    const std::string& p = d.property;
    const std::string value = markup::unquote(d.value);
    const QString v = qs(value);
    if (p == "font-size") {
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        // end points just past the number, so the unit is whatever follows it, trimmed and
        // lower-cased.
        const std::string unit = platform::toLower(platform::trim(end));
        // No number at all, or a size of zero or less, is dropped without touching sizePt.
        if (end == value.c_str() || n <= 0) return std::nullopt;
        // Inside 10pt, "150%" gives 15pt, "12px" gives 9pt (72 points per 96 pixels), and a bare
        // "11" is taken as 11pt, written as font-size:11.0pt;.
        if (unit == "%")
            sizePt = sizePt * n / 100.0;
        else if (unit == "pt" || unit.empty())
            sizePt = n;
        else if (unit == "px")
            sizePt = n * 72.0 / 96.0;
        else
            return std::nullopt;
        return QStringLiteral("font-size:%1pt;").arg(sizePt, 0, 'f', 1);
    }
    if (p == "font-family") return QStringLiteral("font-family:'%1';").arg(v);
    if (p == "font-weight") {
        // bolder and lighter become fixed weights, not weights relative to the parent; any other
        // value passes through as written.
        const QString w = v.toLower() == "bolder"    ? "bold"
                          : v.toLower() == "lighter" ? "normal"
                                                     : v;
        return QStringLiteral("font-weight:%1;").arg(w);
    }
    if (p == "color" || p == "background-color" || p == "border-color") {
        // transparent is passed through by name before colour parsing.
        if (platform::iequals(value, "transparent"))
            return QStringLiteral("%1:transparent;").arg(qs(p));
        // System colour names resolve through desktopColour; anything parseColour rejects drops
        // the declaration, and the rest is written as hex.
        const auto c = markup::parseColour(value, desktopColour);
        if (!c) return std::nullopt;
        return QStringLiteral("%1:%2;").arg(qs(p), qs(markup::colourHex(*c)));
    }
    if (p == "vertical-align") {
        const std::string a = platform::toLower(value);
        // bottom becomes sub and top becomes super; any value not listed falls back to baseline.
        const char* qt = a == "bottom"                       ? "sub"
                         : a == "top"                        ? "super"
                         : (a == "middle" || a == "vcenter") ? "middle"
                                                             : "baseline";
        return QStringLiteral("vertical-align:%1;").arg(qt);
    }
    // These properties are copied verbatim; any other property reaches the nullopt below and is
    // dropped.
    if (p == "font-style" || p == "text-align" || p == "text-transform" || p == "text-decoration" ||
        p == "border-width" || p == "border-style" || p == "margin" || p == "padding")
        return QStringLiteral("%1:%2;").arg(qs(p), v);
    return std::nullopt;
}

// One element still open in the output, kept on the renderer's stack until its closing tag or the
// end of the tokens.
struct Open {
    std::string name;  // as written, lower case
    // Empty for table, tr and td, which therefore close only by name.
    std::optional<TagKind> kind;
    QString close;  // what ends it in the output
    double sizePt;  // font size inside it
    // Set for Indent elements; their count sets how many spaces follow each line break.
    bool indent = false;
};

// Renders one token list; output is appended to out_ in token order, and the flags below carry
// line state from one token to the next.
class Renderer {
  public:
    // The default style sheet is parsed again for each renderer.
    explicit Renderer(const RichTextOptions& o) : options_(o) {
        sheet_ = markup::parseStyleSheet(markup::defaultStyleSheetText());
    }

    QString render(const std::vector<MarkupToken>& tokens) {
        // The body rule may set a font size; ruleCss resolves it against the 10pt start, and the
        // result becomes the base for everything outside a sized element.
        double size = basePt_;
        const QString bodyCss = ruleCss("body", size);
        basePt_ = size;
        out_ = "<qt><span style=\"" + bodyCss + "\">";
        tokens_ = &tokens;
        // lastContent_ is found before rendering so a break can tell whether anything visible
        // still follows it.
        lastContent_ = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (isContent(tokens[i])) lastContent_ = i + 1;
        for (index_ = 0; index_ < tokens.size(); ++index_) {
            const auto& t = tokens[index_];
            // Any token that is neither text nor an opening tag is treated as a closing tag.
            if (t.type == MarkupToken::Type::Text)
                text(t.text);
            else if (t.type == MarkupToken::Type::Open)
                open(t);
            else
                close(t);
        }
        // Elements left open at the end are closed innermost first, so the output stays well
        // nested even for unclosed markup.
        while (!stack_.empty())
            pop();
        out_ += "</span></qt>";
        return out_;
    }

  private:
    // The size a newly opened element inherits.
    double currentPt() const { return stack_.empty() ? basePt_ : stack_.back().sizePt; }
    int indentDepth() const {
        int n = 0;
        for (const auto& o : stack_)
            n += o.indent ? 1 : 0;
        // Capped, so deep indentation adds at most 8 x 4 spaces to a line.
        return std::min(n, kMaxIndents);
    }

    // Appends the selector's declarations in order, threading sizePt through them, so a percentage
    // resolves against an earlier font-size in the same rule; an unknown selector yields an empty
    // string.
    QString ruleCss(std::string_view selector, double& sizePt) const {
        QString css;
        if (const auto* rule = sheet_.find(selector))
            for (const auto& d : rule->declarations)
                if (auto c = declarationCss(d, sizePt)) css += *c;
        return css;
    }

    // Text, rules, images and resource strings are what a reader sees; tags around them are not.
    static bool isContent(const MarkupToken& t) {
        if (t.type == MarkupToken::Type::Text) return true;
        if (t.type != MarkupToken::Type::Open) return false;
        // Unknown opening tags count as nothing visible.
        const auto info = markup::lookupTag(t.text);
        return info && (info->kind == TagKind::HorizontalRule || info->kind == TagKind::Bitmap ||
                        info->kind == TagKind::Icon || info->kind == TagKind::ImageList ||
                        info->kind == TagKind::String);
    }

    // A rule or a table starts its own block.
    bool nextIsRule() const {
        // Looks only at the very next token, by raw name, so a text token between a break and a
        // rule keeps the break.
        if (index_ + 1 >= tokens_->size()) return false;
        const auto& next = (*tokens_)[index_ + 1];
        return next.type == MarkupToken::Type::Open && (next.text == "hr" || next.text == "table");
    }

    void text(const std::string& bytes) {
        // Any text, even a space, ends the at-line-start and just-opened states.
        out_ += decodeMarkupBytes(bytes).toHtmlEscaped();
        atLineStart_ = false;
        justOpened_ = false;
    }

    void lineBreak() {
        // Indentation is four non-breaking spaces per open Indent; two open Indents add eight
        // after the break.
        out_ += "<br />";
        const int depth = indentDepth();
        for (int i = 0; i < depth * 4; ++i)
            out_ += "&nbsp;";
        // atLineStart_ stays true only when no spaces were written, so an Indent opened right
        // after an unindented break writes its own spaces.
        atLineStart_ = depth == 0;
    }

    // Elements nested deeper than this are read as plain text: nothing written by hand goes
    // near it, and unbounded nesting would make the output grow with its square.
    static constexpr std::size_t kMaxNesting = 32;
    static constexpr int kMaxIndents = 8;

    void push(const MarkupToken& t, std::optional<TagKind> kind, const QString& openHtml,
              const QString& closeHtml, double sizePt, bool indent = false) {
        // At the nesting cap the element is neither written nor recorded, so its content flows
        // into the enclosing element.
        if (stack_.size() >= kMaxNesting) return;
        out_ += openHtml;
        // The closing HTML is stored with the element, so pop and close never need to work it out
        // again.
        stack_.push_back(Open{t.text, kind, closeHtml, sizePt, indent});
        justOpened_ = true;
    }

    void pop() {
        // Requires a non-empty stack.
        out_ += stack_.back().close;
        stack_.pop_back();
    }

    QString attr(const MarkupToken& t, std::string_view name) const {
        const auto* a = t.attribute(name);
        // The value is escaped for use inside a double-quoted HTML attribute; an absent attribute
        // gives an empty string.
        return a ? qs(a->value).toHtmlEscaped() : QString();
    }

    // Copies the table attributes Qt knows, colours resolved.
    QString tableAttributes(const MarkupToken& t) const {
        static const char* const kPlain[] = {"cellpadding", "cellspacing", "border",
                                             "rowspan",     "colspan",     "align",
                                             "valign",      "width",       "height"};
        QString s;
        for (const char* name : kPlain)
            if (const auto* a = t.attribute(name))
                s += QStringLiteral(" %1=\"%2\"").arg(name, qs(a->value).toHtmlEscaped());
        // Qt draws cells in one colour: every effect but "transparent" shows its first colour.
        const auto* effect = t.attribute("bgeffect");
        // Without a bgeffect attribute the cell colour is always used.
        const bool transparent = effect && markup::backgroundEffectByName(effect->value) ==
                                               markup::BackgroundEffect::Transparent;
        // An unparseable bgcolor is dropped rather than passed to Qt.
        if (const auto* a = t.attribute("bgcolor"); a && !transparent)
            if (auto c = markup::parseColour(a->value, desktopColour))
                s += QStringLiteral(" bgcolor=\"%1\"").arg(qs(markup::colourHex(*c)));
        return s;
    }

    void open(const MarkupToken& t) {
        // Table tags are checked before the vocabulary lookup and pushed without a kind,
        // inheriting the current size.
        if (t.text == "table" || t.text == "tr" || t.text == "td") {
            const QString name = qs(t.text);
            push(t, std::nullopt, "<" + name + tableAttributes(t) + ">", "</" + name + ">",
                 currentPt());
            return;
        }
        const auto info = markup::lookupTag(t.text);
        if (!info) return;  // outside the vocabulary: its content is shown plainly
        // size starts as the inherited value; cases that change it pass the new value to push, so
        // nested elements inherit it.
        double size = currentPt();
        switch (info->kind) {
            case TagKind::Bold:
                push(t, info->kind, "<b>", "</b>", size);
                break;
            case TagKind::Italic:
                push(t, info->kind, "<i>", "</i>", size);
                break;
            case TagKind::Underline:
                push(t, info->kind, "<u>", "</u>", size);
                break;
            case TagKind::Strikeout:
                push(t, info->kind, "<s>", "</s>", size);
                break;
            case TagKind::Indent:
                // The spaces are written only when push below will accept the element and the
                // indent cap is not reached, matching what lineBreak writes for the same depth.
                if (atLineStart_ && stack_.size() < kMaxNesting && indentDepth() < kMaxIndents)
                    out_ += "&nbsp;&nbsp;&nbsp;&nbsp;";
                push(t, info->kind, "", "", size, true);
                break;
            case TagKind::Font: {
                QString css;
                // The class rule comes first and the attributes after it, so in the inline style
                // an attribute overrides the class for the same property.
                if (const auto* c = t.attribute("class")) css += ruleCss("." + c->value, size);
                const auto add = [&](const char* property, const char* attribute) {
                    if (const auto* a = t.attribute(attribute))
                        if (auto c = declarationCss(Declaration{property, a->value}, size))
                            css += *c;
                };
                add("color", "color");
                add("font-family", "face");
                add("background-color", "bkgnd");
                add("font-style", "style");
                add("font-weight", "weight");
                if (const auto* a = t.attribute("size")) {
                    // A leading sign makes the size relative: with 10pt inherited, "+2" gives 12pt
                    // and "-3" gives 7pt, while "14" gives 14pt; a result of zero or less,
                    // including text atof reads as 0, leaves the size unchanged.
                    const bool relative =
                        !a->value.empty() && (a->value[0] == '+' || a->value[0] == '-');
                    const double n = std::atof(a->value.c_str());
                    const double pt = relative ? size + n : n;
                    if (pt > 0) {
                        size = pt;
                        css += QStringLiteral("font-size:%1pt;").arg(size, 0, 'f', 1);
                    }
                }
                // The whole style is escaped here, since declaration values are copied unescaped.
                push(t, info->kind, "<span style=\"" + css.toHtmlEscaped() + "\">", "</span>",
                     size);
                break;
            }
            case TagKind::HorizontalRule:
                // Returns before the common tail, so afterRule_ stays set and a break that follows
                // is dropped.
                out_ += "<hr />";
                atLineStart_ = true;
                afterRule_ = true;
                justOpened_ = false;
                return;
            case TagKind::LineBreak:
                // Breaks that would only add empty space are left out: next to a rule (it
                // ends its line itself), right after an opening tag (the tooltip builder's
                // "<b>\r\n" form), and after the last thing shown.
                if (!afterRule_ && !justOpened_ && !nextIsRule() && index_ < lastContent_)
                    lineBreak();
                // A break, written or not, ends the after-rule and just-opened states.
                afterRule_ = false;
                justOpened_ = false;
                return;
            case TagKind::Tab:
                // A tab is written inline without opening an element and falls through to the
                // common tail.
                out_ += "&nbsp;&nbsp;&nbsp;&nbsp;";
                atLineStart_ = false;
                justOpened_ = false;
                break;
            case TagKind::Left:
            case TagKind::Center:
            case TagKind::Right:
            case TagKind::Justify:
                // The tag's style name becomes the div's align value.
                push(t, info->kind, QStringLiteral("<div align=\"%1\">").arg(qs(info->styleName)),
                     "</div>", size);
                break;
            case TagKind::Baseline:
            case TagKind::Top:
            case TagKind::VCenter:
            case TagKind::Bottom: {
                // Baseline, Top and Bottom name their own value; VCenter maps to middle.
                const char* align = info->kind == TagKind::Baseline ? "baseline"
                                    : info->kind == TagKind::Top    ? "top"
                                    : info->kind == TagKind::Bottom ? "bottom"
                                                                    : "middle";
                push(t, info->kind, QStringLiteral("<span style=\"vertical-align:%1\">").arg(align),
                     "</span>", size);
                break;
            }
            case TagKind::Bitmap:
            case TagKind::Icon:
            case TagKind::ImageList:
                // Without a callback, or with an empty source, nothing is written and the line
                // state is unchanged.
                if (options_.imageSource) {
                    const QString src = options_.imageSource(t);
                    if (!src.isEmpty()) {
                        QString img = "<img src=\"" + src.toHtmlEscaped() + "\"";
                        // Width and height are copied unless given as percentages.
                        for (const char* a : {"width", "height"})
                            if (const auto* v = t.attribute(a);
                                v && v->value.find('%') == std::string::npos)
                                img += QStringLiteral(" %1=\"%2\"").arg(a, attr(t, a));
                        out_ += img + " />";
                        atLineStart_ = false;
                        justOpened_ = false;
                    }
                }
                break;
            case TagKind::String:
                // Needs both the callback and an idres attribute; the resource text goes back to
                // UTF-8 and through text(), so it is decoded and escaped like inline text.
                if (options_.stringResource)
                    if (const auto* id = t.attribute("idres"))
                        text(options_.stringResource(std::atoi(id->value.c_str())).toStdString());
                break;
            case TagKind::StyleElement: {
                const QString css = ruleCss(info->styleName, size);
                // A body element becomes a span, since the whole output is already wrapped in a
                // span carrying the body rule.
                const bool body = info->styleName == "body";
                const QString tag = body ? "span" : qs(info->styleName);
                push(t, info->kind, "<" + tag + " style=\"" + css.toHtmlEscaped() + "\">",
                     "</" + tag + ">", size);
                break;
            }
            case TagKind::Span: {
                QString css = ruleCss("span", size);
                if (const auto* c = t.attribute("class")) css += ruleCss("." + c->value, size);
                push(t, info->kind, "<span style=\"" + css.toHtmlEscaped() + "\">", "</span>",
                     size);
                break;
            }
            case TagKind::Link: {
                // The link and a:link rules are combined, then the class rule, in that order.
                QString css = ruleCss("link", size) + ruleCss("a:link", size);
                if (const auto* c = t.attribute("class")) css += ruleCss("." + c->value, size);
                push(t, info->kind,
                     "<a href=\"" + attr(t, "href") + "\" style=\"" + css.toHtmlEscaped() + "\">",
                     "</a>", size);
                break;
            }
        }
        // Reached by every tag except rules and breaks.
        afterRule_ = false;
        // A self-closing tag is closed at once when the innermost element has its name.
        if (t.selfClosing && !stack_.empty() && stack_.back().name == t.text) pop();
    }

    void close(const MarkupToken& t) {
        const auto info = markup::lookupTag(t.text);
        // Searches from innermost outward for the same name or the same tag kind and closes that
        // element with everything opened inside it; with b then i open, a closing b writes
        // </i></b>, and a closing tag with no open match is ignored.
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const bool same = stack_[i].name == t.text ||
                              (info && stack_[i].kind && *stack_[i].kind == info->kind);
            if (!same) continue;
            while (stack_.size() > i)
                pop();
            return;
        }
    }

    // Held by reference, so the options must outlive the renderer.
    const RichTextOptions& options_;
    markup::StyleSheet sheet_;
    std::vector<Open> stack_;
    QString out_;
    // The start size before the body rule.
    double basePt_ = 10.0;
    // True at the start and after a rule or an unindented break; decides whether an Indent writes
    // leading spaces.
    bool atLineStart_ = true;
    // Set right after a rule, whose own line end makes the next break redundant.
    bool afterRule_ = false;
    // Set by push until visible output follows; a break in between is skipped.
    bool justOpened_ = false;
    const std::vector<MarkupToken>* tokens_ = nullptr;
    std::size_t index_ = 0;
    std::size_t lastContent_ = 0;  // one past the last token that shows something
};

}  // namespace

// Each valid UTF-8 sequence is copied as its character, and any byte that does not start one
// becomes a single character of its own.
QString decodeMarkupBytes(std::string_view bytes) {
    QString out;
    // The byte count is an upper bound: a UTF-8 sequence never yields more UTF-16 units than it
    // has bytes, and a lone byte yields one.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = utf8Length(bytes, i);
        if (n > 0) {
            out += qs(bytes.substr(i, n));
            i += n;
            continue;
        }
        // Only bytes at or above 0x80 get here, because utf8Length accepts every lower byte as a
        // one-byte sequence; places the table leaves as 0 become U+FFFD.
        const auto c = static_cast<unsigned char>(bytes[i++]);
        if (c == 0x88)
            out += QChar(0x20AC);  // the euro entity's byte
        else if (c >= 0x80 && c <= 0x9F)
            out += kAnsiHigh[c - 0x80] ? QChar(kAnsiHigh[c - 0x80]) : QChar(0xFFFD);
        else
            out += QChar(c);  // 0xA0..0xFF are the same code points
    }
    return out;
}

RichText markupToRichText(std::string_view source, const RichTextOptions& options) {
    // Any refusal by prepareSource is reported as TooLarge with no HTML.
    const auto prepared = markup::prepareSource(source, options.multiLine);
    if (prepared.status != markup::SourceStatus::Ok)
        return {QString(), markup::ParseStatus::TooLarge};
    const auto parsed = markup::readMarkup(prepared.text);
    // Other read statuses, such as UnclosedTag, still render the tokens and pass their status on.
    if (parsed.status == markup::ParseStatus::TooLarge) return {QString(), parsed.status};
    Renderer r(options);
    return {r.render(parsed.tokens), parsed.status};
}

QString tooltipRichText(const markup::TooltipDescription& description,
                        const RichTextOptions& options) {
    // The caller's options are copied so multiLine can be forced on without changing theirs.
    RichTextOptions o = options;
    o.multiLine = true;
    const std::string markupText = markup::buildTooltip(description);
    // An empty build returns an empty string rather than an empty <qt> wrapper; the help tooltip
    // filter hides its tooltip on empty text.
    if (markupText.empty()) return {};
    return markupToRichText(markupText, o).html;
}

markup::Rgb desktopColour(markup::SystemColour colour) {
    // Without a QApplication there is no widget palette, for example under a QCoreApplication, so
    // the classic value is used.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return markup::classicSystemColour(colour);
    using S = markup::SystemColour;
    const QPalette p = QApplication::palette();
    QColor c;
    // Several system colours share one palette role, so Menu and Background both give the Window
    // colour.
    switch (colour) {
        case S::ActiveBorder:
        case S::InactiveBorder:
        case S::Menu:
            c = p.color(QPalette::Window);
            break;
        case S::ActiveCaption:
        case S::Highlight:
            c = p.color(QPalette::Highlight);
            break;
        case S::AppWorkspace:
        case S::ThreeDShadow:
        case S::ButtonShadow:
            c = p.color(QPalette::Dark);
            break;
        case S::Background:
            c = p.color(QPalette::Window);
            break;
        case S::ButtonFace:
        case S::ThreeDFace:
        case S::ScrollBar:
            c = p.color(QPalette::Button);
            break;
        case S::ButtonHighlight:
        case S::ThreeDHighlight:
            c = p.color(QPalette::Light);
            break;
        case S::ButtonText:
            c = p.color(QPalette::ButtonText);
            break;
        case S::CaptionText:
        case S::HighlightText:
            c = p.color(QPalette::HighlightedText);
            break;
        case S::GrayText:
            c = p.color(QPalette::Disabled, QPalette::Text);
            break;
        case S::InactiveCaption:
            c = p.color(QPalette::Inactive, QPalette::Highlight);
            break;
        case S::InactiveCaptionText:
            c = p.color(QPalette::Inactive, QPalette::HighlightedText);
            break;
        case S::InfoBackground:
            c = p.color(QPalette::ToolTipBase);
            break;
        case S::InfoText:
            c = p.color(QPalette::ToolTipText);
            break;
        case S::MenuText:
            c = p.color(QPalette::WindowText);
            break;
        case S::ThreeDDarkShadow:
        case S::WindowFrame:
            c = p.color(QPalette::Shadow);
            break;
        case S::ThreeDLightShadow:
            c = p.color(QPalette::Midlight);
            break;
        case S::Window:
            c = p.color(QPalette::Base);
            break;
        case S::WindowText:
            c = p.color(QPalette::Text);
            break;
    }
    // QColor channels run from 0 to 255, so the casts keep each value.
    return markup::Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                       static_cast<std::uint8_t>(c.blue())};
}

markup::FontDescription desktopMarkupFont() {
    // Without a QApplication the markup's default font is used unchanged.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return markup::defaultFont();
    const QFont f = QApplication::font();
    // QFontInfo reports the font actually matched, so face and pixel size are what gets drawn
    // rather than what was requested.
    const QFontInfo info(f);
    markup::FontDescription d;
    d.face = info.family().toStdString();
    d.height = -info.pixelSize();  // negative: the character height, as a desktop font gives it
    d.weight = f.weight();
    d.italic = f.italic();
    d.underline = f.underline();
    d.strikeOut = f.strikeOut();
    return markup::defaultFont(d);
}

}  // namespace cl::ui
