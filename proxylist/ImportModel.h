// The import dialog without its widgets: the edit text (one proxy address a line), loading
// the previous list and text files into it, and OK, which saves it as CustomProxy.txt for
// the Proxy Driver. Cancel is simply not calling save().
#pragma once

#include <string>
#include <string_view>

namespace cl::proxylist {

inline constexpr const char* kImportHelp =
    "You can type or paste a list of proxy server that you find on the Internet. The proxy "
    "servers should be in proxy_IP:proxy_PORT format and should be separated by CR (Enter). "
    "This format is the most common available of proxy web sites.";
inline constexpr const char* kImportExampleCaption = "Example of valid list ";
inline constexpr const char* kImportExampleLines[3] = {"12.12.12.12:8080 ", "15.15.15.15:3128 ",
                                                       "200.200.200.200:80"};
inline constexpr const char* kImportFileFilter = "Proxy list(*.txt)|*.txt|";
// Ours: OK could not write the list; the dialog stays open with the text.
inline constexpr const char* kImportNotSaved =
    "\n\nThe list could not be saved to CustomProxy.txt.";
inline constexpr const char* kImportEditMenu[4] = {"Cut", "Copy", "Paste", "Select All"};

class ImportModel {
  public:
    // Line break of the edit text (and so of CustomProxy.txt).
    static constexpr std::string_view kLineBreak = "\r\n";

    std::string editText;
    // After save(): one line for each password no keyring took ("" when none).
    std::string notice;

    // The dialog opens: the lines of CustomProxy.txt, without empty and single-tab lines.
    void open();
    // The file button, after the user chose path: the edit text normalised, then every line
    // of the file up to its first empty line that passes the line test. Adds, never replaces.
    void loadFile(const std::string& path);
    // OK: normalises, writes CustomProxy.txt and switches the Proxy Driver to its own list
    // (ProxyDriverCLList = 0, ProxyDriverCustomList = 1). False, switching nothing, when the
    // file could not be written. A password in an address ("user:password@host:port", with
    // or without a scheme) goes to the keyring and out of the text before anything is written.
    bool save();

    // Every blank- or line-separated word that passes the token test, one a line.
    static std::string normalise(std::string_view text);
    // Typed or pasted words: "." and ":" somewhere.
    static bool tokenTest(std::string_view token);
    // Lines of a loaded file: "." and ":", and neither a blank nor a tab.
    static bool lineTest(std::string_view line);
};

}  // namespace cl::proxylist
