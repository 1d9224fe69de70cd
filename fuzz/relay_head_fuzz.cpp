// libFuzzer target: the relay's head scanner, request rewrite, chunked-body end, answer head
// rewrite and tag filter on arbitrary bytes, as a connection thread would receive them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "relay/AnswerHead.h"
#include "relay/ChunkedBody.h"
#include "relay/RequestHead.h"
#include "relay/TagFilter.h"

using namespace cl::relay;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool containsIgnoringCase(std::string_view hay, std::string_view lowerNeedle) {
    for (std::size_t i = 0; i + lowerNeedle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < lowerNeedle.size() &&
               (hay[i + k] | (hay[i + k] >= 'A' && hay[i + k] <= 'Z' ? 0x20 : 0)) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the size of the pieces the head arrives in.
    const std::size_t piece = 1 + data[0] % 16;
    ++data;
    --size;
    const std::size_t n = size < kTransferBufferSize ? size : kTransferBufferSize;
    // An allocation of the exact size, so that a read past the received bytes is caught.
    std::unique_ptr<char[]> buf(new char[n ? n : 1]);
    std::memcpy(buf.get(), data, n);

    const HeadScan whole = scanHead(buf.get(), n);
    HeadScan pieces;
    for (std::size_t got = 0; got < n;) {
        const std::size_t before = got;
        got = got + piece < n ? got + piece : n;
        pieces = scanHead(buf.get(), got, before);
        if (pieces.status != HeadStatus::Incomplete) break;
    }
    check(n == 0 || pieces.status == whole.status);
    check(pieces.headEnd == whole.headEnd);

    if (whole.status == HeadStatus::Complete) {
        check(whole.headEnd >= 2 && whole.headEnd <= n);
        const RewrittenRequest r = rewriteRequest(std::string_view(buf.get(), whole.headEnd));
        if (r.ok) {
            check(r.text.size() >= 4 && r.text.compare(r.text.size() - 4, 4, "\r\n\r\n") == 0);
            check(containsIgnoringCase(r.text, "connection: close\r\n"));
            // One head, nothing hidden behind a bare CR or LF.
            check(scanHead(r.text.data(), r.text.size(), 0, r.text.size() + 1).headEnd ==
                  r.text.size());
        }
        const std::string answer = rewriteAnswerHead(std::string_view(buf.get(), whole.headEnd));
        check(answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r\n") == 0);
        check(containsIgnoringCase(answer, "connection: close\r\n"));
    }

    // The end of a chunked body is found at the same place whole and in pieces.
    ChunkedBody wholeBody, pieceBody;
    const std::size_t taken = wholeBody.consume(buf.get(), n);
    std::size_t takenInPieces = 0;
    for (std::size_t off = 0; off < n; off += piece)
        takenInPieces += pieceBody.consume(buf.get() + off, std::min(piece, n - off));
    check(taken <= n && taken == takenInPieces);
    check(wholeBody.done() == pieceBody.done() && wholeBody.failed() == pieceBody.failed());
    check(taken == n || wholeBody.done() || wholeBody.failed());

    // The filter keeps the length and leaves no tag of the table before the first NUL.
    std::string chunk(reinterpret_cast<const char*>(data), size);
    filterTags(chunk.data(), chunk.size(), true, true);
    check(chunk.size() == size);
    const std::string_view searched(chunk.c_str());
    for (const char* tag : {"<script", "</script>", "<object", "</object>"})
        check(!containsIgnoringCase(searched, tag));
    check(std::memcmp(chunk.data() + searched.size(), data + searched.size(),
                      size - searched.size()) == 0);
    return 0;
}
