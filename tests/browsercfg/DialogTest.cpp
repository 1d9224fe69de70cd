// Tunewright's two dialogs on the offscreen platform, answered through the one modal function.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "browsercfg/qt/BrowserSettingsDialog.h"
#include "browsercfg/qt/WarningDialog.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/instance/WindowFinder.h"
#include "tests/support/LockHolder.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempPrefix.h"
#include "ui/markup/TooltipBuilder.h"
#include "ui/qt/HelpTooltip.h"
#include "ui/qt/MarkupRichText.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/WindowBeacon.h"

namespace {

namespace fs = std::filesystem;
namespace settings = cl::core::settings;
using namespace cl::browsercfg;
using cl::test::shownTooltip;
using cl::ui::MessageBox;
using cl::ui::WindowBeacon;

// The rich text of a help tooltip with that title and body.
QString tooltipText(const std::string& title, const std::string& body) {
    // The expected text is built with the same helpers the dialogs use, so the tooltip comparisons
    // below can be exact.
    return cl::ui::tooltipRichText(cl::ui::helpTooltip(title, body));
}

class DialogTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        cl::test::qtApp();
        // The answers are cleared in SetUp and in TearDown, so a handler left over from one test
        // never answers another test's dialog.
        MessageBox::clearAnswers();
        prefs_ = world_.home() + "/.mozilla/firefox/p.default/prefs.js";
        fs::create_directories(fs::path(prefs_).parent_path());
        // prefs.js holds only a newline, so mozillaConfigured() starts false.
        ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, "\n"));
    }
    void TearDown() override { MessageBox::clearAnswers(); }
    static void set(const char* path, unsigned v) { cl::core::RegDwordValue(path, 0).Set(v); }
    // This returns the RegDwordValue object, not its number, so the caller can also ask readFlag()
    // after reading it.
    static cl::core::RegDwordValue value(const char* path) { return {path, 0}; }
    bool mozillaConfigured() const {
        return cl::platform::readFile(prefs_).value_or("").find("network.proxy.type\", 1") !=
               std::string::npos;
    }
    // A Firefox running on the profile: holding its lock.
    std::unique_ptr<cl::test::LockHolder> firefox() const {
        auto holder = std::make_unique<cl::test::LockHolder>(
            fs::path(prefs_).parent_path().string() + "/.parentlock");
        EXPECT_TRUE(holder->holding());
        return holder;
    }
    std::string prefs_;
};

TEST_F(DialogTest, WarningButtonsWithAndWithoutTheCheckBox) {
    struct Row {
        bool closeBrowser, remember;
        bool answer;
        std::optional<unsigned> policy;  // RememberMozilla afterwards (nullopt: not written)
        bool browserEnded;
    };
    // The four rows cover Close Browser and Cancel, each with and without Remember. Remember
    // stores 1 after Close and 2 after Cancel. Without Remember nothing is stored, and only Close
    // ends the browser and answers true.
    const Row rows[] = {{true, true, true, 1u, true},
                        {true, false, true, std::nullopt, true},
                        {false, true, false, 2u, false},
                        {false, false, false, std::nullopt, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.closeBrowser << r.remember);
        // RememberMozilla is deleted before each row, so a row that writes nothing really reads as
        // nullopt instead of showing the previous row's value.
        cl::platform::Registry::deleteValue(cl::platform::Hive::LocalMachine, settings::kProductKey,
                                            "RememberMozilla");
        // Each row takes a new lock, because a holder that has been ended cannot stand for the
        // next running browser.
        const auto ff = firefox();
        const std::string message = browserInfo(Browser::Mozilla).configureMessage;
        // The handler takes the place of the modal run for the next dialog: it checks the texts,
        // clicks, and returns the result that the click set.
        MessageBox::setNextHandler([&](QDialog& d) {
            auto& w = dynamic_cast<WarningDialog&>(d);
            EXPECT_EQ(w.windowTitle(), "Cloakline Warning - Unable to apply browser settings");
            EXPECT_EQ(w.messageField()->toPlainText().toStdString(), message);
            EXPECT_EQ(w.rememberBox()->text(),
                      "Do not show this message again (Remember settings)");
            EXPECT_EQ(w.closeBrowserButton()->toolTip(),
                      "Press the Close Browser button to close the browser and configure the "
                      "proxy setings");
            EXPECT_EQ(w.cancelButton()->toolTip(),
                      "Press Cancel to exit without closing the browser or saving the settings");
            // Remember is ticked before the closing button is clicked, so the box is already set
            // when the dialog closes.
            if (r.remember) w.rememberBox()->click();
            QTest::mouseClick(r.closeBrowser ? w.closeBrowserButton() : w.cancelButton(),
                              Qt::LeftButton);
            return d.result();
        });
        EXPECT_EQ(DialogWarningPrompt().ask(Browser::Mozilla, message), r.answer);
        auto policy = value(settings::kRememberMozilla);
        // Get() runs before readFlag() is consulted; a value without the flag maps to nullopt for
        // the comparison.
        policy.Get();
        EXPECT_EQ(policy.readFlag() ? std::optional<unsigned>(policy.Get()) : std::nullopt,
                  r.policy);
        // The wait is 2000 ms when the end is expected and 100 ms when the browser must stay.
        EXPECT_EQ(ff->ended(std::chrono::milliseconds(r.browserEnded ? 2000 : 100)),
                  r.browserEnded);
    }
}

TEST_F(DialogTest, SettingsDialogOpensWithThePoliciesAndOkWritesThem) {
    set(settings::kRememberMozilla, 1);
    set(settings::kRememberNetscape, 0);
    set(settings::kRememberOpera, 9);
    // Opera's stored 9 is not a known policy, so the dialog opens with no action checked for it.
    BrowserSettingsDialog d;
    EXPECT_EQ(d.windowTitle(), "Cloakline - Configure Internet Browsers");
    EXPECT_TRUE(d.policyButton(Browser::Mozilla, kPolicyAutomatic)->isChecked());
    EXPECT_TRUE(d.policyButton(Browser::Netscape, kPolicyAsk)->isChecked());
    EXPECT_TRUE(d.policyButton(Browser::Opera, kPolicyNoAction)->isChecked());
    EXPECT_EQ(d.policyButton(Browser::Netscape, kPolicyAutomatic)->text(),
              "Automatically close and configure Netscape every time Cloakline is enabled / "
              "disaled");
    EXPECT_EQ(d.policyButton(Browser::Opera, kPolicyNoAction)->text(),
              "Take no action (don't configure Opera)");

    // Cancel writes nothing.
    d.policyButton(Browser::Mozilla, kPolicyAsk)->click();
    // The handler clicks Cancel on d itself (dlg is the same dialog), so the Ask click made before
    // exec is discarded.
    MessageBox::setNextHandler([&](QDialog& dlg) {
        QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        return dlg.result();
    });
    EXPECT_EQ(MessageBox::exec(d), QDialog::Rejected);
    EXPECT_EQ(value(settings::kRememberMozilla).Get(), 1u);
    EXPECT_EQ(value(settings::kRememberOpera).Get(), 9u);

    // OK writes every browser's selection: ask 0, automatic 1, no action 2.
    MessageBox::setNextHandler([&](QDialog& dlg) {
        d.policyButton(Browser::Mozilla, kPolicyAsk)->click();
        d.policyButton(Browser::Netscape, kPolicyNoAction)->click();
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        return dlg.result();
    });
    EXPECT_EQ(MessageBox::exec(d), QDialog::Accepted);
    EXPECT_EQ(value(settings::kRememberMozilla).Get(), 0u);
    EXPECT_EQ(value(settings::kRememberNetscape).Get(), 2u);
    // Opera was left untouched in the dialog, yet OK rewrites it from 9 to 2 because it was shown
    // as no action.
    EXPECT_EQ(value(settings::kRememberOpera).Get(), 2u);
}

TEST_F(DialogTest, TooltipsOnlyWhileShowTooltipsIsOne) {
    {
        // This block destroys the first dialog before ShowTooltips is written; while ShowTooltips
        // has never been written, no tooltip shows.
        BrowserSettingsDialog off;
        off.show();
        EXPECT_TRUE(shownTooltip(off.closeNowButton(Browser::Mozilla)).isEmpty());
        EXPECT_TRUE(shownTooltip(off.policyButton(Browser::Opera, kPolicyAsk)).isEmpty());
    }
    set(settings::kShowTooltips, 1);
    BrowserSettingsDialog on;
    on.show();
    EXPECT_EQ(shownTooltip(on.closeNowButton(Browser::Mozilla)),
              tooltipText("Close Now",
                          "Press this button to close every running instance of Mozilla "
                          "(Firefox) and apply the proxy settings."));
    // The Netscape tooltip is checked in pieces: its bold title and the browser name in its body.
    const QString tip = shownTooltip(on.closeNowButton(Browser::Netscape));
    EXPECT_TRUE(tip.contains("<b>Close Now</b>")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("close every running instance of Netscape and apply"))
        << tip.toStdString();
    EXPECT_EQ(shownTooltip(on.policyButton(Browser::Opera, kPolicyAsk)),
              tooltipText("Always ask what to do",
                          "This option will show you a popup window that asks for your "
                          "confirmation (Configure or not configure) every time you Enable or "
                          "Disable Cloakline and the selected browser is running."));
}

TEST_F(DialogTest, CloseNowFollowsUseProxyAndTheDialogStaysOpen) {
    BrowserSettingsDialog d;
    d.show();
    const auto ff = firefox();
    set(settings::kUseProxy, 1);
    // Close Now ends the holder and configures because UseProxy is 1; the dialog must not close,
    // since the next click runs against it.
    QTest::mouseClick(d.closeNowButton(Browser::Mozilla), Qt::LeftButton);
    EXPECT_TRUE(ff->ended());
    EXPECT_TRUE(mozillaConfigured());
    EXPECT_TRUE(d.isVisible());
    set(settings::kUseProxy, 0);
    QTest::mouseClick(d.closeNowButton(Browser::Mozilla), Qt::LeftButton);
    // With UseProxy at 0 the second click removes the proxy type.
    EXPECT_FALSE(mozillaConfigured());
    d.hide();
}

TEST_F(DialogTest, AShownDialogIsFoundByTitleAndBroughtForward) {
    BrowserSettingsDialog d;
    // The dialog owns a WindowBeacon child, which is what lets the dialog be found and brought
    // forward by its title.
    auto* beacon = d.findChild<WindowBeacon*>();
    ASSERT_NE(beacon, nullptr);
    // A dialog that has not been shown cannot be found by its title.
    EXPECT_FALSE(cl::platform::findWindow(kSettingsTitle));
    d.show();
    EXPECT_TRUE(cl::platform::findWindow(kSettingsTitle));
    QSignalSpy spy(beacon, &WindowBeacon::broughtForward);
    d.showMinimized();
    // showWindow by title must restore the minimised dialog. The spy then waits up to 5 s for
    // broughtForward while the event loop runs, and isMinimized is checked only after that.
    EXPECT_TRUE(cl::platform::showWindow(kSettingsTitle));
    EXPECT_TRUE(spy.wait(5000));
    EXPECT_FALSE(d.isMinimized());
    d.hide();
    // A hidden dialog can no longer be found by its title.
    EXPECT_FALSE(cl::platform::findWindow(kSettingsTitle));
}

}  // namespace
