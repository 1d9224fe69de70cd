// Finds the end of a chunked request body (RFC 9112 section 7.1) in the bytes as they come,
// so that exactly the body, trailer section included, is passed on and nothing after it.
// Line ends are LF with or without a CR before it, as in the head.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cl::relay {

class ChunkedBody {
  public:
    // How many of the `size` bytes belong to the body; fewer than `size` only once the body
    // has ended (done()) or is malformed (failed()).
    std::size_t consume(const char* data, std::size_t size);
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }

  private:
    enum class State {
        Size,         // hex digits of the chunk size
        Extension,    // anything up to the end of the size line
        SizeLf,       // CR seen at the end of the size line
        Data,         // chunk data, left_ bytes to go
        DataEnd,      // the line end after the data
        DataLf,       // CR seen after the data
        TrailerLine,  // at the start of a trailer line (or the final empty line)
        TrailerText,  // inside a trailer line
        TrailerLf,    // CR seen at the start of a trailer line
        Done,
        Failed,
    };
    void endSizeLine();

    State state_ = State::Size;
    std::uint64_t left_ = 0;
    int digits_ = 0;
};

}  // namespace cl::relay
