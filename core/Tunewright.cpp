#include "core/Tunewright.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/TunewrightOrder.h"
#include "core/TunewrightWords.h"
#include "platform/base/Prefix.h"
#include "platform/shell/Shell.h"

namespace cl::core {
std::string tunewrightPath() {
    std::string appPath = RegStringValue(settings::kAppPath).Get();
    // An installed prefix always has AppPath; without it the prefix's app folder is meant.
    if (appPath.empty()) appPath = platform::Prefix::appDir();
    return appPath + kTunewrightFile;
}

namespace {
// The word goes out with its number, so a later word's effect is never undone by it.
// A browsers' word is watched until its Tunewright ends (TunewrightOrder.h).
bool startNumbered(const std::string& program, std::string_view commandWord) {
    std::vector<std::string> environment;
    const WordScope scope = scopeOf(commandWord);
    if (scope != WordScope::None)
        environment.push_back(std::string(kWordTicketEnv) + "=" + std::to_string(takeWordTicket()));
    const platform::UniqueFd watched =
        scope == WordScope::Browsers ? holdBrowsersWord() : platform::UniqueFd();
    return platform::Shell::startProgram(program, commandWord, environment,
                                         watched ? watched.get() : -1);
}
}  // namespace

bool startTunewright(std::string_view commandWord) {
    return startNumbered(tunewrightPath(), commandWord);
}

bool startTunewrightIfInstalled(std::string_view commandWord) {
    const std::string program = tunewrightPath();
    return platform::Shell::canStart(program) && startNumbered(program, commandWord);
}

OwnTrafficScope::OwnTrafficScope(Start start) : start_(std::move(start)) {
    if (!start_) start_ = [](const char* word) { startTunewrightIfInstalled(word); };
    start_(kWordIeUnconfig);
}

void OwnTrafficScope::end() {
    if (!open_) return;
    open_ = false;
    if (RegDwordValue(settings::kUseProxy).Get() == 1) start_(kWordIeConfig);
}

}  // namespace cl::core
