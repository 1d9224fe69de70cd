// The private-profile (ini) writer and reader: sections "[Name]" of "key=value" lines. A write
// changes one key's line and keeps every other byte of the file, so a browser's own ini files
// survive our edits. Section and key names compare ignoring case and surrounding blanks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cl::platform {

class IniFile {
  public:
    // Sets key = value in section of the file (a Windows or host path). An existing key's line
    // is replaced in place; a missing key goes after the last line of its section, a missing
    // section (with the key) at the end of the file; line ends follow the file's (CR LF for a
    // new file). A missing file is created. False, with the file untouched, when it cannot be
    // read or written, or a name or the value would break the file's lines.
    static bool writeString(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value);
    // The key's value (blanks and one pair of surrounding quotes removed); nullopt when the
    // file, the section or the key is missing.
    static std::optional<std::string> readString(std::string_view file, std::string_view section,
                                                 std::string_view key);

    // The same edit and look-up on a file's text. setInText returns nullopt for invalid names.
    static std::optional<std::string> setInText(std::string_view text, std::string_view section,
                                                std::string_view key, std::string_view value);
    static std::optional<std::string> getFromText(std::string_view text, std::string_view section,
                                                  std::string_view key);
};

}  // namespace cl::platform
