// One small event filter per widget answers its tooltip events; the widget's own toolTip
// property stays empty, so nothing shows the text behind the setting's back.
#include "ui/qt/HelpTooltip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "ui/qt/MarkupRichText.h"

namespace cl::ui {
namespace {

// Each filter is created as a child of its widget, so Qt deletes it with the widget; it holds the
// tooltip HTML already rendered.
class HelpTooltipFilter : public QObject {
  public:
    HelpTooltipFilter(QWidget* widget, QString text) : QObject(widget), text_(std::move(text)) {
        // filterOf finds the filter by this fixed object name.
        setObjectName(kName);
    }

    static constexpr const char* kName = "cl_help_tooltip";
    const QString& text() const { return text_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every other event passes through to the widget unchanged.
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // The setting is read on each tooltip event, so a change applies without reinstalling
        // filters.
        const bool show =
            core::RegDwordValue(core::settings::kShowTooltips).Get() == 1 && !text_.isEmpty();
        if (show)
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text_, widget);
        else
            QToolTip::hideText();
        // Returning true, even after hiding, stops the widget's own tooltip handling from running.
        return true;
    }

  private:
    QString text_;
};

// Only direct children are searched, so filters installed on child widgets are not found.
HelpTooltipFilter* filterOf(const QWidget* widget) {
    return widget->findChild<HelpTooltipFilter*>(HelpTooltipFilter::kName,
                                                 Qt::FindDirectChildrenOnly);
}

}  // namespace

markup::TooltipDescription helpTooltip(const std::string& title, const std::string& body) {
    markup::TooltipDescription d;
    d.textColour = desktopColour(markup::SystemColour::InfoText);
    d.title = title;
    d.body = body;
    d.titleSeparator = true;
    d.titleSeparatorColour = markup::Rgb{255, 255, 255};
    return d;
}

void setHelpTooltip(QWidget* widget, const std::string& title, const std::string& body) {
    // Dropping the earlier filter keeps one per widget; two would both answer the same event.
    if (auto* old = filterOf(widget)) {
        widget->removeEventFilter(old);
        delete old;
    }
    // The markup is rendered once here, not on every tooltip event.
    auto* filter = new HelpTooltipFilter(widget, tooltipRichText(helpTooltip(title, body)));
    widget->installEventFilter(filter);
}

QString helpTooltipText(const QWidget* widget) {
    const auto* filter = filterOf(widget);
    return filter ? filter->text() : QString();
}

}  // namespace cl::ui
