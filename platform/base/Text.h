// Small text helpers shared by every layer: the system's names compare ignoring the case of
// ASCII letters only; other bytes compare as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cl::platform {

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// Negative, zero or positive, comparing ASCII letters without case.
int icompare(std::string_view a, std::string_view b);
bool istartsWith(std::string_view s, std::string_view prefix);
bool iendsWith(std::string_view s, std::string_view suffix);
// Position of needle in hay ignoring case, or npos.
std::size_t ifind(std::string_view hay, std::string_view needle, std::size_t from = 0);
std::vector<std::string> split(std::string_view s, char sep);
std::string trim(std::string_view s);
// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cl::platform
