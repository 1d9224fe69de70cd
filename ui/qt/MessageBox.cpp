#include "ui/qt/MessageBox.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>

#include <deque>
#include <variant>

namespace cl::ui {

namespace {

using Answer = std::variant<int, MessageBox::Handler>;

struct TestState {
    std::deque<Answer> answers;
    int opened = 0;
    bool answered = false;  // a test has queued answers: no one else will click
    QString caption;
    QString text;
};

TestState& state() {
    static TestState s;
    return s;
}

// The message's own text, as the caller gave it, kept beside the shown one.
constexpr const char* kGivenText = "cl_givenText";

// Our texts often begin with blank lines that pushed the words down in the old boxes; the
// words are shown unchanged, but not below empty lines.
QString withoutLeadingBlankLines(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    return text.mid(start);
}

}  // namespace

int MessageBox::exec(QDialog& dialog) {
    auto& s = state();
    ++s.opened;
    s.caption = dialog.windowTitle();
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    s.text = box ? box->text() : QString();
    if (box && box->property(kGivenText).isValid()) s.text = box->property(kGivenText).toString();
    if (s.answers.empty()) {
        // A test that answers its windows, on the offscreen platform where no one can click:
        // a window it did not answer would wait for ever, so it fails at once and says which.
        if (!s.answered || QGuiApplication::platformName() != QLatin1String("offscreen"))
            return dialog.exec();
        qWarning("%s \"%s\": %s", kUnansweredWindow, qPrintable(s.caption), qPrintable(s.text));
        return 0;
    }

    Answer answer = std::move(s.answers.front());
    s.answers.pop_front();
    if (const int* value = std::get_if<int>(&answer)) return *value;

    QPointer<QDialog> guard(&dialog);
    dialog.show();
    const int result = std::get<Handler>(answer)(dialog);
    // A handler that left the dialog open is treated as if the user closed it.
    if (guard && guard->isVisible()) guard->hide();
    return result;
}

MessageBox::Button MessageBox::show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                    const QString& text, Buttons buttons, Button defaultButton) {
    QMessageBox box(icon, caption, withoutLeadingBlankLines(text), buttons, parent);
    box.setProperty(kGivenText, text);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return static_cast<Button>(exec(box));
}

MessageBox::Button MessageBox::information(QWidget* parent, const QString& caption,
                                           const QString& text, Buttons buttons,
                                           Button defaultButton) {
    return show(parent, QMessageBox::Information, caption, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::warning(QWidget* parent, const QString& caption, const QString& text,
                                       Buttons buttons, Button defaultButton) {
    return show(parent, QMessageBox::Warning, caption, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::critical(QWidget* parent, const QString& caption,
                                        const QString& text, Buttons buttons,
                                        Button defaultButton) {
    return show(parent, QMessageBox::Critical, caption, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::question(QWidget* parent, const QString& caption,
                                        const QString& text, Buttons buttons,
                                        Button defaultButton) {
    return show(parent, QMessageBox::Question, caption, text, buttons, defaultButton);
}

void MessageBox::setNextAnswer(int answer) {
    state().answers.emplace_back(answer);
    state().answered = true;
}

void MessageBox::setNextHandler(Handler handler) {
    state().answers.emplace_back(std::move(handler));
    state().answered = true;
}

int MessageBox::pendingAnswers() {
    return static_cast<int>(state().answers.size());
}

void MessageBox::clearAnswers() {
    state() = TestState{};
}

int MessageBox::openedCount() {
    return state().opened;
}

QString MessageBox::lastCaption() {
    return state().caption;
}

QString MessageBox::lastText() {
    return state().text;
}

}  // namespace cl::ui
