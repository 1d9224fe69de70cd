#include "tester/Tunewright.h"

namespace cl::tester {

void startTunewrightHidden(const char* word) {
    (void)word;  // started through platform/shell once that layer is in the tree
}

}  // namespace cl::tester
