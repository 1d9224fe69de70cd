// The background effects a table or cell may ask for with "bgeffect", in their published
// order (the order is their number).
#pragma once

#include <optional>
#include <string_view>

namespace cl::ui::markup {

enum class BackgroundEffect {
    Transparent,
    Solid,
    HGradient,
    VGradient,
    HCGradient,
    VCGradient,
    ThreeHGradient,
    ThreeVGradient,
    Noise,
    DiagShade,
    HShade,
    VShade,
    HBump,
    VBump,
    SoftBump,
    HardBump,
    Metal,
};
inline constexpr int kBackgroundEffectCount = 17;

std::optional<BackgroundEffect> backgroundEffectByName(std::string_view name);  // ignoring case
std::string_view backgroundEffectName(BackgroundEffect effect);

}  // namespace cl::ui::markup
