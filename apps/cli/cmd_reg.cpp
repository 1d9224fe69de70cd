// reg: see and change the registry of the prefix, shaped like the Windows reg tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "apps/cli/CliCommand.h"
#include "platform/base/Text.h"
#include "platform/registry/Registry.h"

namespace {

using cl::platform::Hive;
using cl::platform::Registry;
using cl::platform::RegValue;

// Both messages are worded like the reg tool's. kOk goes to stdout after each change that goes
// through. kNotFound goes to stderr with exit 1 when a key or value is missing.
constexpr const char* kOk = "The operation completed successfully.\n";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// A key as parsed: the hive, the hive's long name for output whatever spelling was typed, and the
// path below the hive without the separating backslash. An empty path is the hive root itself.
struct KeyName {
    Hive hive;
    std::string rootName;  // as reg prints it
    std::string path;
};

std::optional<KeyName> parseKey(const std::string& text) {
    // Splits at the first backslash and matches the root in any case. "hkcu\Software\X" gives
    // CurrentUser, HKEY_CURRENT_USER and "Software\X", and "HKLM" alone gives an empty path. Any
    // other root gives nullopt.
    const auto pos = text.find('\\');
    const std::string root = text.substr(0, pos);
    const std::string rest = pos == std::string::npos ? std::string() : text.substr(pos + 1);
    using cl::platform::iequals;
    if (iequals(root, "HKLM") || iequals(root, "HKEY_LOCAL_MACHINE"))
        return KeyName{Hive::LocalMachine, "HKEY_LOCAL_MACHINE", rest};
    if (iequals(root, "HKCU") || iequals(root, "HKEY_CURRENT_USER"))
        return KeyName{Hive::CurrentUser, "HKEY_CURRENT_USER", rest};
    return std::nullopt;
}

int invalid(const char* op, const char* why) {
    std::fprintf(stderr, "ERROR: Invalid syntax. %s\nType \"cloakline-cli reg %s /?\" for usage.\n",
                 why, op);
    return 1;
}

// Any type other than the four that add writes is shown as REG_NONE.
const char* typeName(std::uint32_t t) {
    switch (t) {
        case cl::platform::kRegSz:
            return "REG_SZ";
        case cl::platform::kRegExpandSz:
            return "REG_EXPAND_SZ";
        case cl::platform::kRegBinary:
            return "REG_BINARY";
        case cl::platform::kRegDword:
            return "REG_DWORD";
        default:
            return "REG_NONE";
    }
}

std::string showData(const RegValue& v) {
    // A DWORD is shown in hex from its four stored bytes read in host order, so 8080 shows as
    // 0x1f90. A DWORD of any other size falls through to the byte dump.
    if (v.type == cl::platform::kRegDword && v.data.size() == 4) {
        std::uint32_t n = 0;
        std::memcpy(&n, v.data.data(), 4);
        return cl::platform::format("0x%x", n);
    }
    if (v.type == cl::platform::kRegSz || v.type == cl::platform::kRegExpandSz)
        return cl::platform::textOf(v.data);
    // Every other type is dumped as two upper-case hex digits per byte, so bytes 1 and 171 show as
    // 01AB.
    std::string hex;
    for (unsigned char c : v.data)
        hex += cl::platform::format("%02X", c);
    return hex;
}

std::string fullName(const KeyName& k) {
    // Uses the spelling displayPath gives for the path and falls back to the path as typed. An
    // empty path prints the root name alone.
    const auto shown = Registry::displayPath(k.hive, k.path).value_or(k.path);
    return shown.empty() ? k.rootName : k.rootName + "\\" + shown;
}

void printValue(const std::string& name, const RegValue& v) {
    // The empty name is the key's default value, printed as (Default).
    std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(), typeName(v.type),
                showData(v).c_str());
}

bool confirm(const std::string& question) {
    std::printf("%s (Yes/No)? ", question.c_str());
    std::fflush(stdout);
    std::string answer;
    // End of input counts as No, and the newline ends the unanswered prompt line.
    if (!std::getline(std::cin, answer)) {
        std::printf("\n");
        return false;
    }
    answer = cl::platform::trim(answer);
    // Only y or yes confirms, in any case, after blanks are trimmed.
    return cl::platform::iequals(answer, "y") || cl::platform::iequals(answer, "yes");
}

// Options after the key: /v NAME, /ve, /t TYPE, /d DATA, /f, /s.
struct Options {
    std::optional<std::string> value;
    std::optional<std::string> type;
    std::optional<std::string> data;
    bool force = false;
    bool recurse = false;
};

std::optional<Options> parseOptions(const cl::cli::Args& a, std::size_t from, const char* allowed,
                                    std::string& why) {
    Options o;
    for (std::size_t i = from; i < a.size(); ++i) {
        // Switches are matched lower-cased, and a leading dash is read as a slash, so -V and /v
        // are the same.
        std::string sw = cl::platform::toLower(a[i]);
        if (sw.size() > 1 && sw[0] == '-') sw[0] = '/';
        const bool takesArg = sw == "/v" || sw == "/t" || sw == "/d";
        // allowed holds each switch followed by a space, and a space is appended here too, so /v
        // does not match inside /ve.
        if (!std::strstr(allowed, (sw + " ").c_str())) {
            why = "Unknown option " + a[i] + ".";
            return std::nullopt;
        }
        // A switch that takes a value must not come last. Its value is consumed by ++i below, so
        // the value is never read as a switch.
        if (takesArg && i + 1 >= a.size()) {
            why = "Option " + a[i] + " needs a value.";
            return std::nullopt;
        }
        if (sw == "/v")
            o.value = a[++i];
        else if (sw == "/ve")
            o.value = std::string();
        else if (sw == "/t")
            o.type = a[++i];
        else if (sw == "/d")
            o.data = a[++i];
        else if (sw == "/f")
            o.force = true;
        else if (sw == "/s")
            o.recurse = true;
    }
    return o;
}

void queryKey(const KeyName& k, bool recurse) {
    std::printf("\n%s\n", fullName(k).c_str());
    for (const auto& [name, v] : Registry::enumValues(k.hive, k.path))
        printValue(name, v);
    for (const auto& sub : Registry::enumKeys(k.hive, k.path)) {
        // Children of the root get no leading backslash: an empty path joined with "Software"
        // gives "Software".
        KeyName child{k.hive, k.rootName, k.path.empty() ? sub : k.path + "\\" + sub};
        // With /s each subkey prints its own block of values, depth first. Without it only the
        // subkey names follow, and a final newline closes the listing.
        if (recurse)
            queryKey(child, true);
        else
            std::printf("\n%s", fullName(child).c_str());
    }
    if (!recurse) std::printf("\n");
}

int regQuery(const KeyName& k, const Options& o) {
    if (!Registry::keyExists(k.hive, k.path)) {
        std::fputs(kNotFound, stderr);
        return 1;
    }
    // The key is checked first, so a missing key and a missing value both give kNotFound.
    if (o.value) {
        const auto v = Registry::queryValue(k.hive, k.path, *o.value);
        if (!v) {
            std::fputs(kNotFound, stderr);
            return 1;
        }
        std::string shown = *o.value;  // the name as it was first written
        // A case-insensitive match replaces the typed spelling with the stored one, so a value
        // stored as Name and typed as name prints as Name.
        for (const auto& entry : Registry::enumValues(k.hive, k.path))
            if (cl::platform::iequals(entry.first, shown)) shown = entry.first;
        std::printf("\n%s\n", fullName(k).c_str());
        printValue(shown, *v);
        std::printf("\n");
        return 0;
    }
    queryKey(k, o.recurse);
    return 0;
}

int regAdd(const KeyName& k, const Options& o) {
    // No value can be added at the hive root. Without /v or /ve only the key is created, and /t
    // and /d are ignored.
    if (k.path.empty()) return invalid("add", "A key below the hive is needed.");
    if (!o.value) {
        if (!Registry::createKey(k.hive, k.path)) {
            std::fputs("ERROR: Access is denied.\n", stderr);
            return 1;
        }
        std::fputs(kOk, stdout);
        return 0;
    }
    // Without /t the type is REG_SZ, and without /d the data is empty. The type name is matched in
    // any case.
    const std::string type = cl::platform::toUpper(o.type.value_or("REG_SZ"));
    const std::string data = o.data.value_or("");
    RegValue v;
    if (type == "REG_DWORD") {
        char* end = nullptr;
        errno = 0;
        // Base 0 takes decimal, 0x hex and leading-zero octal, so 8080 and 0x1F90 both give 8080.
        // A leading minus is refused because strtoull would wrap it to a large value. Trailing
        // text, a range error or anything above 32 bits is refused too.
        const unsigned long long n = std::strtoull(data.c_str(), &end, 0);
        if (data.empty() || *end || errno || n > 0xFFFFFFFFull || data[0] == '-') {
            std::fputs("ERROR: Invalid syntax. Specify valid numeric value for '/d'.\n", stderr);
            return 1;
        }
        const auto n32 = static_cast<std::uint32_t>(n);
        // The four bytes are stored in host order, which is how showData reads them back.
        v = {cl::platform::kRegDword, std::string(reinterpret_cast<const char*>(&n32), 4)};
    } else if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
        // String data is stored with one terminating NUL byte.
        v = {type == "REG_SZ" ? cl::platform::kRegSz : cl::platform::kRegExpandSz, data + '\0'};
    } else if (type == "REG_BINARY") {
        // Each pair of hex digits becomes one byte, so 01ab gives bytes 1 and 171. An odd length
        // or a pair that is not hex is refused before anything is written.
        if (data.size() % 2) return invalid("add", "REG_BINARY data takes pairs of hex digits.");
        std::string bytes;
        for (std::size_t i = 0; i < data.size(); i += 2) {
            char* end = nullptr;
            const std::string pair = data.substr(i, 2);
            const long b = std::strtol(pair.c_str(), &end, 16);
            if (*end) return invalid("add", "REG_BINARY data takes pairs of hex digits.");
            bytes.push_back(static_cast<char>(b));
        }
        v = {cl::platform::kRegBinary, bytes};
    } else {
        return invalid("add", "The type must be REG_DWORD, REG_SZ, REG_EXPAND_SZ or REG_BINARY.");
    }
    // Only an existing value asks before it is overwritten, and only without /f. Answering No is
    // not an error and exits 0.
    if (!o.force && Registry::queryValue(k.hive, k.path, *o.value) &&
        !confirm("Value " + (o.value->empty() ? std::string("(Default)") : *o.value) +
                 " exists, overwrite")) {
        std::fputs("The operation was cancelled by the user.\n", stdout);
        return 0;
    }
    if (!Registry::setValue(k.hive, k.path, *o.value, v.type, v.data)) {
        std::fputs("ERROR: Access is denied.\n", stderr);
        return 1;
    }
    std::fputs(kOk, stdout);
    return 0;
}

int regDelete(const KeyName& k, const Options& o) {
    // Without /v or /ve the whole key and everything below it goes through deleteTree, after a
    // confirmation unless /f is given.
    if (k.path.empty()) return invalid("delete", "A hive root cannot be deleted.");
    if (o.value) {
        if (!Registry::queryValue(k.hive, k.path, *o.value)) {
            std::fputs(kNotFound, stderr);
            return 1;
        }
        if (!o.force && !confirm("Delete the registry value " + *o.value)) {
            std::fputs("The operation was cancelled by the user.\n", stdout);
            return 0;
        }
        if (!Registry::deleteValue(k.hive, k.path, *o.value)) {
            std::fputs("ERROR: Access is denied.\n", stderr);
            return 1;
        }
        std::fputs(kOk, stdout);
        return 0;
    }
    if (!Registry::keyExists(k.hive, k.path)) {
        std::fputs(kNotFound, stderr);
        return 1;
    }
    if (!o.force && !confirm("Permanently delete the registry key " + fullName(k))) {
        std::fputs("The operation was cancelled by the user.\n", stdout);
        return 0;
    }
    if (!Registry::deleteTree(k.hive, k.path)) {
        std::fputs("ERROR: Access is denied.\n", stderr);
        return 1;
    }
    std::fputs(kOk, stdout);
    return 0;
}

constexpr const char* kUsage =
    "usage: cloakline-cli reg query KEY [/v NAME | /ve] [/s]\n"
    "       cloakline-cli reg add KEY [/v NAME | /ve] [/t REG_DWORD|REG_SZ|REG_EXPAND_SZ|"
    "REG_BINARY] [/d DATA] [/f]\n"
    "       cloakline-cli reg delete KEY [/v NAME | /ve] [/f]\n"
    "KEY: HKLM\\Software\\Cloakline, HKEY_LOCAL_MACHINE\\..., HKCU\\..., "
    "HKEY_CURRENT_USER\\...\n";

int reg(const cl::cli::Args& a) {
    // With no arguments the usage goes to stderr with exit 2. An explicit help request prints it
    // on stdout with exit 0.
    if (a.empty() || a[0] == "/?" || a[0] == "-?" || a[0] == "--help") {
        std::fputs(kUsage, a.empty() ? stderr : stdout);
        return a.empty() ? 2 : 0;
    }
    const std::string op = cl::platform::toLower(a[0]);
    if (op != "query" && op != "add" && op != "delete") {
        std::fprintf(stderr, "ERROR: Invalid syntax. Unknown operation '%s'.\n%s", a[0].c_str(),
                     kUsage);
        return 1;
    }
    if (a.size() < 2) return invalid(op.c_str(), "A key is needed.");
    // Help after the operation, such as "reg add /?", is the form that invalid() tells users to
    // type.
    if (a[1] == "/?") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto key = parseKey(a[1]);
    if (!key)
        return invalid(op.c_str(),
                       "The key must begin with HKLM, HKEY_LOCAL_MACHINE, HKCU or "
                       "HKEY_CURRENT_USER.");
    // Each list ends with a space because parseOptions looks switches up with a trailing space.
    const char* allowed = op == "query" ? "/v /ve /s "
                          : op == "add" ? "/v /ve /t /d /f "
                                        : "/v /ve /f ";
    std::string why;
    const auto opts = parseOptions(a, 2, allowed, why);
    if (!opts) return invalid(op.c_str(), why.c_str());
    if (op == "query") return regQuery(*key, *opts);
    if (op == "add") return regAdd(*key, *opts);
    return regDelete(*key, *opts);
}

const cl::cli::CliCommand kReg("reg", "reg query|add|delete KEY [/v NAME] [/t TYPE] [/d DATA] [/f]",
                               reg, kUsage);

}  // namespace
