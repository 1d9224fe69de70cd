/*
 * Tests the MessageBox hooks that stand in for a user. Queued answers are taken in order by each
 * kind of box, a handler gets the real dialog while it is shown, and every opened window records
 * its caption, its text and a count. The fixture clears the hooks before and after each test, so
 * leftovers from one test cannot answer another test's windows. Later cases check two further
 * rules: an unanswered window fails the test that opened it, and the shown text drops leading
 * blank lines while the record keeps them. The last case also checks the icons drawn by Style.
 */
#include "ui/qt/MessageBox.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/QtApp.h"
#include "ui/qt/Style.h"

namespace {

using cl::ui::MessageBox;

class MessageBoxTest : public ::testing::Test {
  protected:
    // The application must exist before any dialog is built; clearing here guards against answers
    // left over from an earlier test.
    void SetUp() override {
        cl::test::qtApp();
        MessageBox::clearAnswers();
    }
    void TearDown() override { MessageBox::clearAnswers(); }
};

TEST_F(MessageBoxTest, QueuedAnswersAreTakenInOrderAndRecorded) {
    MessageBox::setNextAnswer(QMessageBox::No);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Answers are taken first in, first out: the question gets No, and the warning after it gets
    // Ok.
    EXPECT_EQ(MessageBox::question(nullptr, "Cloakline", "\n\nReally?"), QMessageBox::No);
    EXPECT_EQ(MessageBox::lastText(), "\n\nReally?");
    EXPECT_EQ(MessageBox::warning(nullptr, "Second", "\n\nNo proxy selected"), QMessageBox::Ok);
    EXPECT_EQ(MessageBox::lastCaption(), "Second");
    EXPECT_EQ(MessageBox::lastText(), "\n\nNo proxy selected");
    // Both windows are counted, and no queued answer is left over.
    EXPECT_EQ(MessageBox::openedCount(), 2);
    EXPECT_EQ(MessageBox::pendingAnswers(), 0);
}

TEST_F(MessageBoxTest, HandlerWorksTheRealDialogAndItsResultIsReturned) {
    QDialog dialog;
    dialog.setWindowTitle("Pick");
    auto* box = new QCheckBox("remember", &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    bool wasVisible = false;
    // The handler runs while the dialog is shown. Clicking Ok accepts and closes it, so d.result()
    // is Accepted, and exec returns that.
    MessageBox::setNextHandler([&](QDialog& d) {
        wasVisible = d.isVisible();
        box->click();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return d.result();
    });
    EXPECT_EQ(MessageBox::exec(dialog), QDialog::Accepted);
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(MessageBox::lastCaption(), "Pick");
}

TEST_F(MessageBoxTest, HandlerThatLeavesTheDialogOpenClosesIt) {
    QDialog dialog;
    // This handler returns without closing anything; exec still hides the dialog afterwards.
    MessageBox::setNextHandler([](QDialog&) { return QDialog::Rejected; });
    EXPECT_EQ(MessageBox::exec(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

// A window the test did not answer (on the offscreen platform, once it answers others) returns
// at once, and fails the test that opened it: no test passes without its window checked.
TEST_F(MessageBoxTest, AWindowLeftUnansweredFailsTheTest) {
    // The information box uses up the only queued answer, so the warning after it is unanswered.
    // It returns 0, and the nonfatal failure must carry exactly this caption and text.
    EXPECT_NONFATAL_FAILURE(
        {
            MessageBox::setNextAnswer(QMessageBox::Ok);
            MessageBox::information(nullptr, "Cloakline", "\n\nAnswered");
            EXPECT_EQ(MessageBox::warning(nullptr, "Cloakline", "\n\nNobody answers"), 0);
        },
        "unanswered modal window \"Cloakline\": \n\nNobody answers");
}

// Each kind of message shows its own icon; the words start at the top of the box while the
// caller's text, blank lines and all, is what the record keeps.
TEST_F(MessageBoxTest, KindPicksTheIconAndLeadingBlankLinesAreNotDrawn) {
    using Show = MessageBox::Button (*)(QWidget*, const QString&, const QString&,
                                        MessageBox::Buttons, MessageBox::Button);
    // One row per kind: the function that shows it, the icon it should show, the text passed in,
    // and the text the box displays.
    const struct {
        Show show;
        QMessageBox::Icon icon;
        const char* text;
        const char* shown;
    } cases[] = {
        {&MessageBox::critical, QMessageBox::Critical, "\n\nCannot Start Proxy!",
         "Cannot Start Proxy!"},
        {&MessageBox::warning, QMessageBox::Warning, "\n\nNo proxy selected", "No proxy selected"},
        {&MessageBox::information, QMessageBox::Information,
         "\n\n\n\tCleaning task was performed successfully!",
         "Cleaning task was performed successfully!"},
        {&MessageBox::question, QMessageBox::Question, "\n\nSaved. \n\nSave again?",
         "Saved. \n\nSave again?"},
    };
    for (const auto& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString shown;
        MessageBox::setNextHandler([&](QDialog& d) {
            // The handler casts to QMessageBox because each of these kind functions opens one.
            auto& box = static_cast<QMessageBox&>(d);
            icon = box.icon();
            shown = box.text();
            return static_cast<int>(QMessageBox::Ok);
        });
        // The Show pointer type lets one loop call all four kinds with the same buttons and no
        // default button.
        c.show(nullptr, "Cloakline", c.text, QMessageBox::Ok, QMessageBox::NoButton);
        EXPECT_EQ(icon, c.icon) << c.text;
        EXPECT_EQ(shown.toStdString(), c.shown);
        EXPECT_EQ(MessageBox::lastText().toStdString(), c.text);
    }
    // Our icons are drawn for every kind, at any size.
    cl::ui::Style style;
    for (auto kind : {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxWarning,
                      QStyle::SP_MessageBoxQuestion, QStyle::SP_MessageBoxInformation}) {
        // Each icon is asked for at 96 by 96. A pixel near the middle with an alpha above 200
        // shows that something was painted there.
        const QImage image = style.standardIcon(kind).pixmap(QSize(96, 96)).toImage();
        EXPECT_EQ(image.size(), QSize(96, 96));
        EXPECT_GT(qAlpha(image.pixel(48, 40)), 200) << kind;  // painted, not empty
    }
    // A hint of 0 means dialog button boxes draw no icons on their buttons.
    EXPECT_EQ(style.styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
}

}  // namespace
