#include "desktop/Icons.h"

// The resource lives in this static library; its initialiser must be named once.
static void initDesktopResources() {
    Q_INIT_RESOURCE(desktop);
}

namespace cl::desktop {

namespace {
void ensureResources() {
    static const bool once = (initDesktopResources(), true);
    (void)once;
}
}  // namespace

QIcon appIcon() {
    ensureResources();
    return QIcon(":/cloakline/cloakline.svg");
}

}  // namespace cl::desktop
