// The one way a modal window opens. Every message box and every modal dialog of the programs
// goes through MessageBox::exec, so a test can answer it in place of a user (QtTest on the
// offscreen platform) and nothing ever waits for a click that no one will make.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace cl::ui {

// The start of the warning about a window a test left unanswered (the test support fails the
// test on it).
inline constexpr const char* kUnansweredWindow = "unanswered modal window";

class MessageBox {
  public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;
    // A test's hand on the dialog: it may set controls and press the dialog's own buttons;
    // what it returns is what exec() returns to the caller.
    using Handler = std::function<int(QDialog& dialog)>;

    // Runs the dialog modally and returns its result (QDialog::Accepted / Rejected, or for a
    // message box the standard button pressed). With a test answer queued, the dialog is not
    // run: a plain answer is returned at once; a handler gets the dialog, shown, instead.
    // Once a test has queued answers, a window it left unanswered on the offscreen platform
    // returns 0 at once with a warning that begins with kUnansweredWindow.
    static int exec(QDialog& dialog);

    // A modal message box with the given caption and text; returns the button pressed.
    static Button show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                       const QString& text, Buttons buttons = QMessageBox::Ok,
                       Button defaultButton = QMessageBox::NoButton);
    static Button information(QWidget* parent, const QString& caption, const QString& text,
                              Buttons buttons = QMessageBox::Ok,
                              Button defaultButton = QMessageBox::NoButton);
    static Button warning(QWidget* parent, const QString& caption, const QString& text,
                          Buttons buttons = QMessageBox::Ok,
                          Button defaultButton = QMessageBox::NoButton);
    static Button critical(QWidget* parent, const QString& caption, const QString& text,
                           Buttons buttons = QMessageBox::Ok,
                           Button defaultButton = QMessageBox::NoButton);
    static Button question(QWidget* parent, const QString& caption, const QString& text,
                           Buttons buttons = QMessageBox::Yes | QMessageBox::No,
                           Button defaultButton = QMessageBox::NoButton);

    // ---- for tests (user-interface thread only) ----
    // The next modal window returns this answer without being shown.
    static void setNextAnswer(int answer);
    // The next modal window is shown (not modally) and handed to the handler.
    static void setNextHandler(Handler handler);
    // Answers still queued; clearAnswers drops them and the record below.
    static int pendingAnswers();
    static void clearAnswers();
    // Modal windows opened since the last clearAnswers, and the caption and text (message
    // boxes only) of the last one.
    static int openedCount();
    static QString lastCaption();
    static QString lastText();
};

}  // namespace cl::ui
