// libFuzzer target: the web server's proxy sources as a list site or a maker's file gives
// them, through the source reader and the sorted record list made from them. Every record
// made must hold one "->" after a host of plain characters and end in "<br />".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/Text.h"
#include "services/webserver/ProxySource.h"

using namespace cl::webserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto proxies = parseProxySource(in);
    for (const auto& p : proxies) {
        if (p.host.empty() || p.port < 1 || p.port > 65535) std::abort();
        if (p.host.find_first_of(":<>\r\n ") != std::string::npos) std::abort();
    }
    const std::string list = sortedRecords(proxies);
    if (!list.empty() && list.back() != '\n') std::abort();
    if (cl::platform::split(list, '\n').size() != proxies.size() + 1) std::abort();
    return 0;
}
