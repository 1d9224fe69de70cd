#include "core/FirstValues.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"

namespace cl::core {

void writeFirstValues() {
    for (const FirstValue& v : kFirstValues) {
        if (v.text) {
            RegStringValue value(v.path);
            if (!value.readFlag()) value.Set(v.text);
        } else {
            RegDwordValue value(v.path);
            if (!value.readFlag()) value.Set(v.number);
        }
    }
}

}  // namespace cl::core
