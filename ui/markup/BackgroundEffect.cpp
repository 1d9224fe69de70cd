/*
 * Converts between bgeffect names and BackgroundEffect values through one table in which a name's
 * position is its enum value. kNames must therefore list the names in the enumerators' order, with
 * kBackgroundEffectCount entries.
 */
#include "ui/markup/BackgroundEffect.h"

#include <array>

#include "platform/base/Text.h"

namespace cl::ui::markup {
namespace {

constexpr std::array<std::string_view, kBackgroundEffectCount> kNames{
    "transparent", "solid",      "hgradient", "vgradient", "hcgradient", "vcgradient",
    "3hgradient",  "3vgradient", "noise",     "diagshade", "hshade",     "vshade",
    "hbump",       "vbump",      "softbump",  "hardbump",  "metal",
};

}  // namespace

std::optional<BackgroundEffect> backgroundEffectByName(std::string_view name) {
    // A linear scan that ignores case; the index found becomes the enumerator, so "HGRADIENT"
    // gives HGradient and an unknown name gives nullopt.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (platform::iequals(kNames[i], name)) return static_cast<BackgroundEffect>(i);
    return std::nullopt;
}

std::string_view backgroundEffectName(BackgroundEffect effect) {
    // Indexes without a range check, so effect must be one of the declared enumerators.
    return kNames[static_cast<std::size_t>(effect)];
}

}  // namespace cl::ui::markup
