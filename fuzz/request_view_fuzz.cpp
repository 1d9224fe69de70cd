// libFuzzer target: what a request's headers and a config file may hold, through the rules
// that read them on the web server: the client's address behind trusted proxies, the proxy
// judge's reading of the headers, and the settings reader. The input is split at NUL bytes
// into header name/value pairs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "services/webserver/ClientAddress.h"
#include "services/webserver/Judge.h"
#include "services/webserver/ServerConfig.h"

using namespace cl::webserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const auto parts = cl::platform::split(in, '\0');
    HeaderList headers;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        headers.emplace_back(parts[i], parts[i + 1]);
    const auto view = clientView("127.0.0.1", headers, {"127.0.0.1", "10.0.0.0/8"});
    if (view.address.empty()) std::abort();
    const Observation o = observationOf(view.headers, 0);
    (void)classify(o, "127.0.0.1");

    ServerConfig config;
    for (const auto& line : cl::platform::split(in, '\n')) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            (void)applyOption(config, cl::platform::trim(line.substr(0, eq)),
                              cl::platform::trim(line.substr(eq + 1)));
    }
    return 0;
}
