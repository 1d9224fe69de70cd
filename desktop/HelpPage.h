// The Help page: what Cloakline does, its version, and links to the user guide and to the
// page that shows the address web sites see. Links open in the desktop's browser.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace cl::desktop {

inline constexpr const char* kProductVersion = "Cloakline 6.5";

class HelpPage : public QWidget {
    Q_OBJECT
  public:
    struct Links {
        std::function<void()> userGuide;    // the guide in AppPath (the desktop passes it)
        std::function<void()> addressPage;  // default: the maker's address page
    };
    explicit HelpPage(Links links = {}, QWidget* parent = nullptr);

    // Opens a link of the page by its name ("guide" or "address").
    void openLink(const QString& name);
    // The line naming the maker's server (ServerHost as it stands when the page shows).
    QLabel* serverLine() const { return server_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showServer();

    Links actions_;
    QLabel* server_;
    QLabel* links_;
};

}  // namespace cl::desktop
