/*
 * Follows a chunked body byte by byte through a state machine that keeps its state between calls.
 * A body split anywhere across reads is therefore parsed the same way. Each size line is read as
 * hex into left_, with digits_ counting the digits. endSizeLine then chooses between chunk data
 * and the trailer section that follows the zero-size chunk. Chunk data is skipped in bulk rather
 * than byte by byte.
 */
#include "relay/ChunkedBody.h"

#include <algorithm>

namespace cl::relay {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sizes beyond this are no real upload and would overflow.
constexpr int kMaxSizeDigits = 15;

}  // namespace

void ChunkedBody::endSizeLine() {
    // A size line with no digit, such as an empty line or ";x", fails the body.
    if (digits_ == 0) {
        state_ = State::Failed;
        return;
    }
    // A chunk of size 0 ends the chunks, and the trailer section follows.
    state_ = left_ == 0 ? State::TrailerLine : State::Data;
}

std::size_t ChunkedBody::consume(const char* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && state_ != State::Done && state_ != State::Failed) {
        const char c = data[i];
        switch (state_) {
            case State::Size:
                if (const int v = hexValue(c); v >= 0) {
                    if (++digits_ > kMaxSizeDigits) {
                        state_ = State::Failed;
                        // The loop continues without ++i, so the byte that failed is not counted
                        // among the body's bytes.
                        continue;
                    }
                    left_ = left_ * 16 + static_cast<std::uint64_t>(v);
                } else if (c == ';' || c == ' ' || c == '\t') {
                    state_ = State::Extension;
                } else if (c == '\r') {
                    state_ = State::SizeLf;
                } else if (c == '\n') {
                    endSizeLine();
                } else {
                    state_ = State::Failed;
                    continue;
                }
                ++i;
                break;
            case State::Extension:
                // A CR before the LF is skipped like any other byte of the extension.
                if (c == '\n') endSizeLine();
                ++i;
                break;
            case State::SizeLf:
                if (c != '\n') {
                    state_ = State::Failed;
                    continue;
                }
                endSizeLine();
                ++i;
                break;
            case State::Data: {
                // For example, with left_ at 10 and 4 bytes left in the buffer, 4 are taken, left_
                // becomes 6 and the state stays Data.
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(left_, static_cast<std::uint64_t>(size - i)));
                left_ -= n;
                i += n;
                if (left_ == 0) state_ = State::DataEnd;
                break;
            }
            case State::DataEnd:
                if (c == '\r') {
                    state_ = State::DataLf;
                } else if (c == '\n') {
                    state_ = State::Size;
                    digits_ = 0;
                } else {
                    state_ = State::Failed;
                    continue;
                }
                ++i;
                break;
            case State::DataLf:
                if (c != '\n') {
                    state_ = State::Failed;
                    continue;
                }
                state_ = State::Size;
                digits_ = 0;
                ++i;
                break;
            case State::TrailerLine:
                // An empty line, LF or CR LF, ends the body; any other byte starts a trailer
                // field, which is skipped up to its LF.
                state_ = c == '\n'   ? State::Done
                         : c == '\r' ? State::TrailerLf
                                     : State::TrailerText;
                ++i;
                break;
            case State::TrailerText:
                if (c == '\n') state_ = State::TrailerLine;
                ++i;
                break;
            case State::TrailerLf:
                if (c != '\n') {
                    state_ = State::Failed;
                    continue;
                }
                state_ = State::Done;
                ++i;
                break;
            case State::Done:
            case State::Failed:
                break;
        }
    }
    // For "4\r\nabcd\r\n0\r\n\r\nGET", the result is 14: "GET" belongs to the next request.
    return i;
}

}  // namespace cl::relay
