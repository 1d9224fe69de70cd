/*
 * Sends each kind of message to a message box of the matching style (information, critical or
 * warning), all under kMessageCaption with parent_ as parent.
 */
#include "proxylist/qt/MessageBoxSink.h"

#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"

namespace cl::proxylist {

void MessageBoxSink::showMessage(const std::string& text) {
    ui::MessageBox::information(parent_, kMessageCaption, ui::qs(text));
}

void MessageBoxSink::showError(const std::string& text) {
    ui::MessageBox::critical(parent_, kMessageCaption, ui::qs(text));
}

void MessageBoxSink::showWarning(const std::string& text) {
    ui::MessageBox::warning(parent_, kMessageCaption, ui::qs(text));
}

}  // namespace cl::proxylist
