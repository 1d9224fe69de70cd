/*
 * Watches the stop-signal catcher's descriptor with a QSocketNotifier and emits
 * terminationRequested on the event loop each time it turns readable.
 */
#include "desktop/SignalNotifier.h"

#include <QSocketNotifier>

namespace cl::desktop {

SignalNotifier::SignalNotifier(QObject* parent) : QObject(parent) {
    // Without a descriptor no notifier is made, and the signal never fires.
    if (catcher_.fd() < 0) return;
    notifier_ = new QSocketNotifier(catcher_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Drained first so the descriptor stops reading as ready.
        catcher_.drain();
        emit terminationRequested();
    });
}

}  // namespace cl::desktop
