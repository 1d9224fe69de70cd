// Our own icons from the desktop resource: the application's.
#pragma once

#include <QIcon>

namespace cl::desktop {

QIcon appIcon();

}  // namespace cl::desktop
