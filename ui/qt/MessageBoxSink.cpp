/*
 * Routes each sink call to the matching MessageBox kind (information, critical or warning) over
 * parent_, under one caption, with the UTF-8 text converted by qs.
 */
#include "ui/qt/MessageBoxSink.h"

#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"

namespace cl::ui {

void MessageBoxSink::showMessage(const std::string& text) {
    MessageBox::information(parent_, kMessageCaption, qs(text));
}

void MessageBoxSink::showError(const std::string& text) {
    MessageBox::critical(parent_, kMessageCaption, qs(text));
}

void MessageBoxSink::showWarning(const std::string& text) {
    MessageBox::warning(parent_, kMessageCaption, qs(text));
}

}  // namespace cl::ui
