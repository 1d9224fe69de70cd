/*
 * Finds Tunewright's commands by plain substring search over the joined command line, so a word
 * inside the program path or another argument counts too.
 */
#include "browsercfg/CommandWords.h"

namespace cl::browsercfg {

std::vector<Command> commandsIn(std::string_view commandLine) {
    std::vector<Command> out;
    for (const auto& w : kCommandWords)
        if (commandLine.find(w.word) != std::string_view::npos) out.push_back(w.command);
    return out;
}

std::string commandLineOf(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += argv[i];
    }
    return line;
}

}  // namespace cl::browsercfg
