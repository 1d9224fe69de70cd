// Makes a top-level widget findable by its title from other processes while it is shown, and
// brings it forward when one asks (the single-instance guard of both programs).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/instance/WindowFinder.h"

namespace cl::ui {

class WindowBeacon : public QObject {
    Q_OBJECT
  public:
    // Registers while the window is visible; the window owns the beacon.
    explicit WindowBeacon(QWidget* window);
    ~WindowBeacon() override;
    bool registered() const { return registration_ != nullptr; }

  signals:
    // Another process asked the window to come forward (it has been raised).
    void broughtForward();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void startRegistration();
    void bringForward();

    QPointer<QWidget> window_;
    std::unique_ptr<platform::WindowRegistration> registration_;
};

}  // namespace cl::ui
