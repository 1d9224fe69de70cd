#include "ui/qt/MessageBox.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "tests/support/QtApp.h"

namespace {

using cl::ui::MessageBox;

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cl::test::qtApp();
        MessageBox::clearAnswers();
    }
    void TearDown() override { MessageBox::clearAnswers(); }
};

TEST_F(MessageBoxTest, QueuedAnswersAreTakenInOrderAndRecorded) {
    MessageBox::setNextAnswer(QMessageBox::No);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_EQ(MessageBox::question(nullptr, "Cloakline", "\n\nReally?"), QMessageBox::No);
    EXPECT_EQ(MessageBox::lastText(), "\n\nReally?");
    EXPECT_EQ(MessageBox::warning(nullptr, "Second", "\n\nNo proxy selected"), QMessageBox::Ok);
    EXPECT_EQ(MessageBox::lastCaption(), "Second");
    EXPECT_EQ(MessageBox::lastText(), "\n\nNo proxy selected");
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
    MessageBox::setNextHandler([](QDialog&) { return QDialog::Rejected; });
    EXPECT_EQ(MessageBox::exec(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
