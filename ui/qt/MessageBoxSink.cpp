#include "ui/qt/MessageBoxSink.h"

#include "ui/qt/MessageBox.h"

namespace cl::ui {

void MessageBoxSink::showMessage(const std::string& text) {
    MessageBox::information(parent_, kMessageCaption, QString::fromStdString(text));
}

void MessageBoxSink::showError(const std::string& text) {
    MessageBox::critical(parent_, kMessageCaption, QString::fromStdString(text));
}

void MessageBoxSink::showWarning(const std::string& text) {
    MessageBox::warning(parent_, kMessageCaption, QString::fromStdString(text));
}

}  // namespace cl::ui
