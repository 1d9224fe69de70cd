// The list models' and the controller's messages in the program's modal message box.
#pragma once

#include "proxylist/MessageSink.h"

class QWidget;

namespace cl::ui {

inline constexpr const char* kMessageCaption = "Cloakline";

class MessageBoxSink : public proxylist::MessageSink {
  public:
    explicit MessageBoxSink(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void showWarning(const std::string& text) override;

  private:
    QWidget* parent_;
};

}  // namespace cl::ui
