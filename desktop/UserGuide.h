// The user guide: an HTML page of ours, put into AppPath on first start and opened by F1 in
// the desktop's browser, or brought forward when a window "Cloakline - User Guide" exists.
#pragma once

#include <string>

namespace cl::desktop {

inline constexpr const char* kGuideTitle = "Cloakline - User Guide";
inline constexpr const char* kGuideFile = "UserGuide.html";

// AppPath + kGuideFile.
std::string userGuidePath();
// Writes the guide when it is not there yet; true when it is there afterwards.
bool installUserGuide();
// F1.
void openUserGuide();

}  // namespace cl::desktop
