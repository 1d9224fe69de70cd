#include "proxylist/qt/MessageBoxSink.h"

#include "ui/qt/MessageBox.h"

namespace cl::proxylist {

void MessageBoxSink::showMessage(const std::string& text) {
    ui::MessageBox::information(parent_, kMessageCaption, QString::fromStdString(text));
}

void MessageBoxSink::showError(const std::string& text) {
    ui::MessageBox::critical(parent_, kMessageCaption, QString::fromStdString(text));
}

void MessageBoxSink::showWarning(const std::string& text) {
    ui::MessageBox::warning(parent_, kMessageCaption, QString::fromStdString(text));
}

}  // namespace cl::proxylist
