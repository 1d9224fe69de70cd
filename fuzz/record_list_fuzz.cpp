// libFuzzer target: proxy list texts as they come from the maker's server or the user's
// files, through the record-list reader, the MyProxies reader and the field rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "proxylist/ListFiles.h"
#include "proxylist/ProxyRecord.h"

using namespace cl::proxylist;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    for (const std::string& record : parseRecordList(in)) {
        const std::string details = detailsOf(record);
        const int port = portOf(record);
        if (port < 0 || port > 99999999) std::abort();
        (void)normalAddress(record);
        (void)plainCountryKey(details);
        (void)filteredCountryKey(details);
        (void)isAnonymous(record);
        (void)supportsPost(record);
    }
    (void)parseMyProxies(in);
    const std::string crlf = toCrLf(in);
    if (toCrLf(crlf) != crlf) std::abort();  // a CR LF already there stays one line end
    return 0;
}
