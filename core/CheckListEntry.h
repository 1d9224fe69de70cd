// One entry of a drop-down list with check boxes, as the page models hand it to the widget.
#pragma once

#include <string>

namespace cl::core {

struct CheckListEntry {
    std::string text;
    bool checked = false;
    bool operator==(const CheckListEntry&) const = default;
};

}  // namespace cl::core
