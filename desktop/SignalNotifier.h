// The stop signals (SIGTERM, SIGINT, SIGHUP: a desktop logout, Ctrl-C or a closed terminal)
// delivered to the event loop as a signal of ours, so they run the same shutdown as "Exit".
#pragma once

#include <QObject>

#include "platform/base/StopSignals.h"

class QSocketNotifier;

namespace cl::desktop {

class SignalNotifier : public QObject {
    Q_OBJECT
  public:
    explicit SignalNotifier(QObject* parent = nullptr);

  signals:
    void terminationRequested();

  private:
    platform::StopSignalCatcher catcher_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace cl::desktop
