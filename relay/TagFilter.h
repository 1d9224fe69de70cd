// Disables script and object elements in a chunk of a page by renaming their tags in place.
// Every replacement has the length of what it replaces, so Content-Length and chunk sizes
// of the answer stay right. No HTML parsing and no state across chunks: a tag split between
// two chunks passes.
#pragma once

#include <cstddef>

namespace cl::relay {

// Searches data up to its first NUL (or size), ignoring letter case, and replaces
// "<script" -> "<noscri" and "</script>" -> "</noscri>" when blockScripts,
// "<object" -> "<noobj " and "</object>" -> "</noobj> " when blockObjects.
// Returns the number of tags replaced.
std::size_t filterTags(char* data, std::size_t size, bool blockScripts, bool blockObjects);

}  // namespace cl::relay
