// Where the maker's web server is: the setting ServerHost ("host" or "host:port"), read at
// each use so a changed setting takes effect at the next request.
#pragma once

#include <string>
#include <string_view>

namespace cl::core {

// The ServerHost setting, default "127.0.0.1:8480".
std::string makerServer();
// "http://" + makerServer() + path; path begins with "/".
std::string makerUrl(std::string_view path);

}  // namespace cl::core
