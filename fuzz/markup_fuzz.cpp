// libFuzzer target: tooltip markup from arbitrary bytes through source preparation (both
// modes), the markup reader, the style-sheet reader and the tooltip builder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/markup/MarkupReader.h"
#include "ui/markup/MarkupSource.h"
#include "ui/markup/StyleSheet.h"
#include "ui/markup/TooltipBuilder.h"

using namespace cl::ui::markup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    for (bool multiLine : {false, true}) {
        const PreparedSource prepared = prepareSource(in, multiLine);
        if (prepared.status != SourceStatus::Ok && !prepared.text.empty()) std::abort();
        const ParsedMarkup parsed = readMarkup(prepared.text);
        for (const MarkupToken& t : parsed.tokens)
            if (t.type != MarkupToken::Type::Text && t.text.empty()) std::abort();
    }
    (void)parseStyleSheet(in);
    (void)parseDeclarations(in);
    // The builder takes outside text as title, body and footer.
    const std::size_t third = size / 3;
    TooltipDescription d;
    d.title = std::string(in.substr(0, third));
    d.body = std::string(in.substr(third, third));
    d.footer = std::string(in.substr(2 * third));
    d.titleSeparator = size % 2;
    d.footerSeparator = size % 3 == 0;
    (void)readMarkup(buildTooltip(d));
    return 0;
}
