// The server's proxy source (the --list file) and the sorted record list made from it.
// The source holds either record-list records (host:port->details<br />, spread over lines
// or not) or plain "host:port" lines; void records ("null") and malformed ones are skipped.
// An address may carry its kind ("socks5://host:port", socks4a, https), which the list keeps;
// one with a user is skipped: a public list holds no one's account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/webserver/Countries.h"
#include "services/webserver/Judge.h"

namespace cl::webserver {

struct SourceProxy {
    std::string scheme;  // "socks5://", "socks4a://", "https://"; "" for HTTP
    std::string host;
    int port = 0;
    std::string details;  // as the source gave them; empty for a plain line
};

std::vector<SourceProxy> parseProxySource(std::string_view text);

// Records of proxies whose details are final, sorted by the country their details begin with,
// then address: one "host:port->details<br />" per line (LF ends).
std::string sortedRecords(const std::vector<SourceProxy>& proxies);

// The record list served as sortedproxylist.txt: one "host:port->details<br />" per line
// (LF ends), sorted by country, then address. Details: the country the server knows (else
// the source's, else "Unknown"), the anonymity the judge saw (else the source's tag), and
// " <supports POST>" when a form came through intact (or the source said so).
std::string buildSortedList(const std::vector<SourceProxy>& proxies, const Countries& countries,
                            const Judge& judge);

}  // namespace cl::webserver
