// Preparing a markup source text before it is read: entities become their bytes, carriage
// returns go, and line feeds and tabs either become tags (multi-line) or go (single line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cl::ui::markup {

// Tooltip texts are a few hundred bytes; anything far larger is refused rather than processed.
inline constexpr std::size_t kMaxSourceBytes = 64 * 1024;

enum class SourceStatus { Ok, TooLarge };

struct PreparedSource {
    SourceStatus status = SourceStatus::Ok;
    std::string text;  // empty unless status is Ok
};

// Replaces every entity of the vocabulary ("&amp;", "&lt;", "&euro;", ...) in one pass from
// left to right, so a replacement is never read again ("&amp;lt;" stays "&lt;"). The bytes are
// those of the ANSI code page the markup was written for; "&lt;" becomes "<<", which the
// reader shows as one literal "<". Unknown entities stay as written.
std::string replaceEntities(std::string_view source);

// Entities, then carriage returns removed, then line feeds to "<br>" and tabs to "<t>" in
// multi-line mode, or both removed otherwise.
PreparedSource prepareSource(std::string_view source, bool multiLine);

}  // namespace cl::ui::markup
