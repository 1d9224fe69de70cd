/*
 * Holds the import dialog's text and writes it out. Open and loadFile fill it from CustomProxy.txt
 * and from chosen files. Normalise reduces typed text to one address-shaped word a line. Save
 * strips passwords into the keyring, writes the file and points the Proxy Driver settings at it.
 */
#include "proxylist/ImportModel.h"

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxyPasswords.h"

namespace cl::proxylist {

namespace st = core::settings;

bool ImportModel::tokenTest(std::string_view token) {
    return token.find('.') != std::string_view::npos && token.find(':') != std::string_view::npos;
}

bool ImportModel::lineTest(std::string_view line) {
    return tokenTest(line) && line.find(' ') == std::string_view::npos &&
           line.find('\t') == std::string_view::npos;
}

std::string ImportModel::normalise(std::string_view text) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ' ';
    flat += ' ';
    std::string out;
    std::size_t start = 0;
    for (std::size_t blank; (blank = flat.find(' ', start)) != std::string::npos;
         start = blank + 1) {
        const std::string_view token(flat.data() + start, blank - start);
        if (!tokenTest(token)) continue;
        out += token;
        out += kLineBreak;
    }
    return out;
}

void ImportModel::open() {
    if (!listFileExists(kCustomProxyFile)) return;
    for (const auto& line : readLines(listFilePath(kCustomProxyFile))) {
        if (line.empty() || line == "\t") continue;
        // Appends to whatever the edit text already holds.
        editText += line;
        editText += kLineBreak;
    }
}

void ImportModel::loadFile(const std::string& path) {
    std::string text = normalise(editText);
    for (const auto& line : readLines(path)) {
        // Reading stops at the file's first empty line, so later lines are never seen.
        if (line.empty()) break;
        if (!lineTest(line)) continue;
        text += line;
        text += kLineBreak;
    }
    editText = std::move(text);
}

bool ImportModel::save() {
    editText = normalise(editText);
    notice.clear();
    std::string kept;
    // After normalise every line ends with kLineBreak, so each find here succeeds.
    for (std::size_t start = 0, end; start < editText.size(); start = end + kLineBreak.size()) {
        end = editText.find(kLineBreak, start);
        const std::string_view line(editText.data() + start, end - start);
        // Only an address with a user changes: every plain line stays as it was typed.
        if (line.find('@') == std::string_view::npos) {
            kept += line;
        } else if (const auto parsed = relay::parseProxyAddress(line); !parsed.address) {
            // It may hold a password: never written, nor shown.
            if (!notice.empty()) notice += "\n";
            notice += "A line with a user was left out: " + parsed.reason + ".";
            continue;
        } else {
            // The line is replaced by the text keepPassword returns, and any notice it gives joins
            // the others, one a line.
            const KeptAddress k = keepPassword(line);
            kept += k.text;
            if (!k.notice.empty()) notice += (notice.empty() ? "" : "\n") + k.notice;
        }
        kept += kLineBreak;
    }
    editText = std::move(kept);
    // The Proxy Driver is sent to the own list only when the list is there to be read.
    if (!writeCustomProxy(editText)) return false;
    core::RegDwordValue(st::kProxyDriverCLList).Set(0);
    core::RegDwordValue(st::kProxyDriverCustomList).Set(1);
    return true;
}

}  // namespace cl::proxylist
