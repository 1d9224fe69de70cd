// SIGTERM and SIGINT (a desktop logout, Ctrl-C in a terminal) delivered to the event loop as
// a signal of ours, through a self-pipe, so they run the same shutdown as "Exit".
#pragma once

#include <QObject>

class QSocketNotifier;

namespace cl::desktop {

class SignalNotifier : public QObject {
    Q_OBJECT
  public:
    explicit SignalNotifier(QObject* parent = nullptr);
    ~SignalNotifier() override;

  signals:
    void terminationRequested();

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace cl::desktop
