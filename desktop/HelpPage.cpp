/*
 * Builds the Help page from three rich-text labels: the product description with the version, the
 * line naming the server, and two links. Clicking a link goes through openLink, which runs the
 * matching callback from Links. The server line is rebuilt at construction and again each time the
 * page is shown, so it follows changes to ServerHost.
 */
#include "desktop/HelpPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/MakerServer.h"
#include "tester/AddressCheck.h"
#include "ui/qt/Text.h"

namespace cl::desktop {

namespace {

// Our own words; the page is no manual, the user guide is.
constexpr const char* kAbout =
    "<h2>%1</h2>"
    "<p>Cloakline hides your Internet address from the web sites you visit. While protection is "
    "on, your browsers reach the web through Cloakline's relay on this computer, and the relay "
    "passes every request to a public proxy server of your choice. Web sites then see the "
    "proxy's address instead of yours.</p>"
    "<p><b>Home</b> is where you choose a proxy and switch protection on and off. Cloakline can "
    "change the proxy in use on a timer, and in automatic mode it chooses and changes proxies "
    "for you.</p>"
    "<p><b>Proxy Driver</b> tests whole lists of proxies at once and keeps the ones that work. "
    "<b>Online Privacy</b> removes the traces your browsers leave and can block scripts and "
    "ActiveX objects in the pages that pass the relay. <b>Browsers</b> chooses which browsers "
    "Cloakline sets up, and <b>Options</b> holds the settings of the program itself.</p>"
    "<p>A public proxy can see what you send through it. Use sites that encrypt their pages "
    "(https) for anything private.</p>";

// "%1": ServerHost.
constexpr const char* kServer =
    "<p>Proxy lists, proxy tests and address checks come from Cloakline's server, now "
    "<b>%1</b> (the setting ServerHost). Proxies elsewhere must reach it: run your own on a "
    "public host and set it with <code>cloakline-cli server set HOST[:PORT]</code>.</p>";

// The hrefs are names for openLink, not addresses; linkActivated passes them through unchanged.
constexpr const char* kLinks =
    "<p><a href=\"guide\">Open the user guide</a><br>"
    "<a href=\"address\">See the address web sites see now</a></p>";

}  // namespace

HelpPage::HelpPage(Links links, QWidget* parent) : QWidget(parent), actions_(std::move(links)) {
    // Only the address link gets a default; an empty userGuide stays empty, and openLink then
    // ignores "guide".
    if (!actions_.addressPage) actions_.addressPage = [] { tester::checkIpNow(); };
    auto* layout = new QVBoxLayout(this);
    // The gap between the labels matches the one between paragraphs inside a label (rich
    // text's 12 px), so the three read as one text.
    layout->setSpacing(12);
    // The version string fills the "%1" in the heading of kAbout.
    auto* about = new QLabel(ui::qs(kAbout).arg(ui::qs(kProductVersion)));
    about->setWordWrap(true);
    about->setTextFormat(Qt::RichText);
    layout->addWidget(about);
    server_ = new QLabel;
    server_->setWordWrap(true);
    server_->setTextFormat(Qt::RichText);
    // Selectable so the host can be copied; no link flags, since this label holds no links.
    server_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(server_);
    showServer();
    links_ = new QLabel(ui::qs(kLinks));
    links_->setTextFormat(Qt::RichText);
    links_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Each activation hands the href ("guide" or "address") to openLink.
    connect(links_, &QLabel::linkActivated, this, &HelpPage::openLink);
    layout->addWidget(links_);
    layout->addStretch(1);
}

void HelpPage::showServer() {
    // The host is HTML-escaped before it goes into the rich-text label, so characters such as '<'
    // or '&' show as text.
    server_->setText(ui::qs(kServer).arg(ui::qs(core::makerServer()).toHtmlEscaped()));
}

void HelpPage::showEvent(QShowEvent* event) {
    showServer();  // set elsewhere meanwhile, perhaps
    QWidget::showEvent(event);
}

// Any other name, or a link whose callback is empty, does nothing.
void HelpPage::openLink(const QString& name) {
    if (name == QLatin1String("guide") && actions_.userGuide) actions_.userGuide();
    if (name == QLatin1String("address") && actions_.addressPage) actions_.addressPage();
}

}  // namespace cl::desktop
