// libFuzzer target: the proxy classifier on arbitrary first answer bytes, whole and as a reader
// would take them in pieces, and the reason text it gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "relay/ProxyKind.h"

using namespace cl::relay;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An allocation of the exact size, so that a read past the received bytes is caught.
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    if (size) std::memcpy(buf.get(), data, size);
    const std::string_view all(buf.get(), size);

    const ProxyVerdict v = judgeAnswer(all);
    check(v.realm.size() <= 64);
    for (char c : v.realm)
        check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f);
    const bool http = v.kind == ProxyKind::Http || v.kind == ProxyKind::AuthRequired;
    check(v.status >= 0 && v.status <= 999 && (http || v.status == 0));
    check(v.kind != ProxyKind::AuthRequired || v.status == 407);
    check(v.kind != ProxyKind::Silent);
    check((v.kind == ProxyKind::ClosedAtOnce) == all.empty());
    // An HTTP verdict is never given to bytes the relay would refuse as no HTTP answer.
    if (http) check(startsLikeHttp(all));

    // A reader that stops once answerDecided() says so judges the same kind as one that read
    // everything, when the stop came at a non-HTTP start.
    std::size_t got = 0;
    while (got < size && !answerDecided(all.substr(0, got)))
        ++got;
    if (got < size && !startsLikeHttp(all.substr(0, got)) && got >= 3) {
        const ProxyVerdict early = judgeAnswer(all.substr(0, got));
        check(early.kind != ProxyKind::Http && early.kind != ProxyKind::AuthRequired);
    }

    const std::string reason = reasonText(v);
    check(!reason.empty() && reason.find('\n') == std::string::npos);
    return 0;
}
