// A new user's first start: the desktop program in a fresh prefix, against the real web
// server whose list offers a real tinyproxy. With no click the Home page shows its first-run
// panel; after its button the Matching Proxy List is filled from the downloaded lists; the
// Proxy Driver's countries arrived with them and its first Start Test runs; the Options page
// shows the port the relay uses.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest/QTest>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "desktop/Desktop.h"
#include "desktop/MainWindow.h"
#include "desktop/OptionsPage.h"
#include "protection/qt/ManualHomePage.h"
#include "tester/qt/DriverTableModel.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tests/support/Net.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
#include "ui/qt/CheckListBox.h"
#include "ui/qt/MessageBox.h"

namespace {

namespace st = cl::core::settings;
using namespace std::chrono_literals;
using cl::core::RegDwordValue;
using cl::ui::MessageBox;

class FirstStartTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        cl::test::qtApp();
        MessageBox::clearAnswers();
    }
    void TearDown() override { MessageBox::clearAnswers(); }
};

TEST_F(FirstStartTest, ANewPrefixOpensOnThePanelsAndEveryFirstStepWorks) {
    cl::test::Tinyproxy upstream(world_.dir() + "/tinyproxy", "Bind 127.0.0.2");
    ASSERT_TRUE(upstream.running());
    // The list as a plain list: the proxy that answers, and one that refuses at once.
    const std::string refused = "127.0.0.1:" + std::to_string(cl::test::freePort());
    cl::test::WebServer::Options served;
    served.list = upstream.address() + "\n" + refused + "\n";
    cl::test::WebServer server(world_.dir() + "/server", served);
    ASSERT_TRUE(server.running());

    ASSERT_TRUE(cl::core::ensureInstalled());  // the first start in this prefix
    cl::desktop::Desktop desktop({0ms, false, true});
    auto& window = desktop.window();
    window.show();
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr) << "the first start opens the manual Home page";
    QSignalSpy refreshed(home, &cl::protection::ManualHomePage::listsRefreshed);

    // No click yet: the first-run panel stands in for the page.
    EXPECT_TRUE(home->firstRunPanel()->isVisible());
    EXPECT_FALSE(home->enableButton()->isVisible());

    ASSERT_TRUE(refreshed.wait(60000));
    QTest::mouseClick(home->firstRunButton(), Qt::LeftButton);
    EXPECT_FALSE(home->firstRunPanel()->isVisible());
    EXPECT_TRUE(home->enableButton()->isVisible());
    EXPECT_EQ(RegDwordValue(st::kFirstRunPage1).Get(), 0u);
    EXPECT_TRUE(home->websiteBox()->isChecked());
    ASSERT_EQ(home->proxyCombo()->count(), 2);
    bool listed = false;
    for (int i = 0; i < home->proxyCombo()->count(); ++i)
        listed = listed ||
                 home->proxyCombo()->itemText(i).toStdString().rfind(upstream.address(), 0) == 0;
    EXPECT_TRUE(listed);

    // The Proxy Driver: its panel first, its countries already there from the download.
    window.showPage(1);
    auto* driver = desktop.proxyDriverPage();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->firstRunPanel()->isVisible());
    QTest::mouseClick(driver->firstRunButton(), Qt::LeftButton);
    EXPECT_FALSE(driver->firstRunPanel()->isVisible());
    EXPECT_EQ(RegDwordValue(st::kFirstRunPage2).Get(), 0u);
    ASSERT_GE(driver->checklist()->count(), 2) << "Check all and the server list's country";
    EXPECT_EQ(driver->threadBox()->value(), 5);

    emit driver->checklist()->entryClicked(0, true);  // Check all
    emit driver->checklist()->closed();
    ASSERT_EQ(driver->tableModel()->rowCount(), 2);

    // The first Start Test runs (no message about the thread count).
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(driver->startButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::pendingAnswers(), 1) << MessageBox::lastText().toStdString();
    EXPECT_EQ(driver->model().handOut().workerCount, 2);
    ASSERT_TRUE(driver->model().WaitIdle(90s));
    driver->refresh();
    int available = 0;
    for (const auto& row : driver->model().rows())
        available += row[cl::tester::kAvailable] == cl::tester::kTextAvailable ? 1 : 0;
    EXPECT_EQ(available, 1);

    // Options: the port the relay uses.
    window.showPage(4);
    ASSERT_NE(desktop.optionsPage(), nullptr);
    EXPECT_EQ(desktop.optionsPage()->portEdit()->text().toStdString(), "8080");

    QSignalSpy finished(&desktop, &cl::desktop::Desktop::finished);
    desktop.shutdown();
    EXPECT_TRUE(finished.wait(10000));
}

}  // namespace
