// Tunewright's command words. The whole command line, program path included, is searched for
// each word in the table's order, case-sensitively; every word found runs, so a line with
// several words runs several actions. The leading digits keep each word out of the others.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/TunewrightWords.h"

namespace cl::browsercfg {

enum class Command {
    ConfigVisible,       // the browser settings dialog
    ConfigInvisible,     // Internet Explorer, then the selected browsers by their policy
    UnconfigInvisible,   // the same, taking them off the relay
    BruteforceUnconfig,  // Internet Explorer off; selected browsers closed and taken off
    IeConfig,            // Internet Explorer only
    IeUnconfig,
};

using core::kWordBruteforceUnconfig;
using core::kWordConfigInvisible;
using core::kWordConfigVisible;
using core::kWordIeConfig;
using core::kWordIeUnconfig;
using core::kWordUnconfigInvisible;

// Tunewright's single-instance guard: its named mutex, and the titles of its two dialogs, which
// a second start brings forward instead of running.
inline constexpr const char* kTunewrightMutex =
    "AFX_Quillo_H__5B5F33E8_2175_4C23_BB38_A334CADD6C52";
inline constexpr const char* kWarningTitle = "Cloakline Warning - Unable to apply browser settings";
inline constexpr const char* kSettingsTitle = "Cloakline - Configure Internet Browsers";

struct CommandWord {
    Command command;
    const char* word;
};
inline constexpr std::array<CommandWord, 6> kCommandWords = {{
    {Command::ConfigVisible, kWordConfigVisible},
    {Command::ConfigInvisible, kWordConfigInvisible},
    {Command::UnconfigInvisible, kWordUnconfigInvisible},
    {Command::BruteforceUnconfig, kWordBruteforceUnconfig},
    {Command::IeConfig, kWordIeConfig},
    {Command::IeUnconfig, kWordIeUnconfig},
}};

// The commands whose words occur in the command line, in the table's order.
std::vector<Command> commandsIn(std::string_view commandLine);
// The whole command line: the arguments as given, program path first, joined by spaces.
std::string commandLineOf(int argc, const char* const* argv);

}  // namespace cl::browsercfg
