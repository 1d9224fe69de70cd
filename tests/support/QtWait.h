// Widget tests wait for what worker threads post to the window: the event loop runs until
// done() holds or ms have passed.
#pragma once

#include <QtTest/QTest>

#include <functional>

namespace cl::test {

inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    for (int waited = 0; !done(); waited += 20) {
        if (waited > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace cl::test
