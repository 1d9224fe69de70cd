// The filter every relayed chunk of a plain request's answer goes through: blocks scripts
// while EnableJS is 1 and embedded objects while EnableActiveX is 1, both read afresh for
// each chunk so a change of the Online Privacy page applies at the next chunk.
#pragma once

#include <cstddef>

namespace cl::relay {

// Filters the chunk in place; the length never changes, so it is returned as given.
std::size_t ResponseFilter(char* chunk, std::size_t length);
// True while either switch is 1, i.e. while the next chunk must pass through the filter.
bool ResponseFilterActive();

}  // namespace cl::relay
