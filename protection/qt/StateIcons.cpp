#include "protection/qt/StateIcons.h"

// The resource lives in this static library; its initialiser must be named once.
static void initHomeResources() {
    Q_INIT_RESOURCE(home);
}

namespace cl::protection {

namespace {
void ensureResources() {
    static const bool once = (initHomeResources(), true);
    (void)once;
}
}  // namespace

QIcon trayIcon(bool protectedOn) {
    ensureResources();
    return QIcon(protectedOn ? ":/cloakline/tray-on.svg" : ":/cloakline/tray-off.svg");
}

QIcon trayChangingIcon() {
    ensureResources();
    return QIcon(":/cloakline/tray-changing.svg");
}

}  // namespace cl::protection
