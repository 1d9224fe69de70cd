// "Add New Proxy": asks for an address. OK hands the text to the page's check (which tests
// the proxy); a refused text keeps the dialog open.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace cl::protection {

inline constexpr const char* kAddNewProxyTitle = "Add New Proxy";

class AddProxyDialog : public QDialog {
    Q_OBJECT
  public:
    using Check = std::function<bool(const std::string& text)>;
    explicit AddProxyDialog(Check check, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    void accept() override;

  private:
    Check check_;
    QLineEdit* field_;
    QPushButton* ok_;
};

}  // namespace cl::protection
