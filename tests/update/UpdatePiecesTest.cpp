// The update's pure pieces: progress figures, version texts, signature check.
#include <gtest/gtest.h>

#include "platform/base/AtomicFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "update/DownloadFigures.h"
#include "update/SignatureCheck.h"
#include "update/VersionCheck.h"

using namespace cl::update;

namespace {

// Each row holds received bytes, expected bytes, elapsed seconds and the expected figures:
// percentage, received KiB, rate, expected KiB and the name passed through. The rate is worked
// from whole KiB. In the first row 1536 bytes is 1 KiB, and 1 / 2 s gives "0.5", not 0.75. The
// 37.5 percent shows as "37".
TEST(DownloadFigures, Table) {
    struct Case {
        std::int64_t received, expected, elapsed;
        DownloadFigures figures;
    } cases[] = {
        {1536, 4096, 2, {"37", "1", "0.5", "4", "n"}},
        {4096, 4096, 1, {"100", "4", "4.0", "4", "n"}},
        {512, 4096, 0, {"12", "0", "0.0", "4", "n"}},  // before one second: 0.0
        {10240, 0, 3, {"", "10", "3.3", "0", "n"}},    // unknown size: no percentage
        {0, 0, 0, {"", "0", "0.0", "0", "n"}},
        {3LL << 30, 4LL << 30, 10, {"75", "3145728", "314572.8", "4194304", "n"}},
    };
    // The streamed values name the row that failed.
    for (const auto& c : cases)
        EXPECT_EQ(downloadFigures(c.received, c.expected, c.elapsed, "n"), c.figures)
            << c.received << "/" << c.expected << " in " << c.elapsed;
}

TEST(DownloadFigures, DisplayName) {
    // A name longer than nine characters keeps its first seven and gains "...". "Tunewright.exe"
    // has fourteen.
    EXPECT_EQ(shortDisplayName("Tunewright.exe"), "Tunewri...");
    EXPECT_EQ(shortDisplayName("123456789"), "123456789");
    EXPECT_EQ(shortDisplayName("1234567890"), "1234567...");
    EXPECT_EQ(shortDisplayName(""), "");
}

// Only line feeds are removed, wherever they stand. A carriage return stays, so "1.2\r\n" keeps
// its "\r" and "1.\n2\n\n" joins to "1.2".
TEST(VersionText, OnlyLineFeedsGo) {
    EXPECT_EQ(versionFromReply("1.2\n"), "1.2");
    EXPECT_EQ(versionFromReply("1.2\r\n"), "1.2\r");
    EXPECT_EQ(versionFromReply("1.\n2\n\n"), "1.2");
    // Angle brackets after a version are accepted, but "<html>" and the empty text are refused.
    EXPECT_TRUE(isVersionText("2.0 <beta>"));
    EXPECT_FALSE(isVersionText("<html>"));
    EXPECT_FALSE(isVersionText(""));
}

// Builds real keys and a real signature with the helper program, then checks each result case
// against one valid signature.
TEST(SignatureCheck, OnlyTheRightKeyAndSignaturePass) {
    cl::test::TempPrefix world;
    const std::string server = cl::test::programPath("cloakline-webserver");
    const std::string key = world.dir() + "/k", other = world.dir() + "/o";
    const std::string file = world.dir() + "/Tunewright.exe";
    const std::string version = world.dir() + "/tunewrightver.txt";
    ASSERT_TRUE(cl::platform::writeFileAtomic(version, "2.0\n"));
    // keygen stores a key at the given path and prints the public key that the cases verify with;
    // the second key is the wrong one.
    const auto pub = cl::test::run({server, "keygen", key}).out;
    const auto otherPub = cl::test::run({server, "keygen", other}).out;
    ASSERT_TRUE(cl::platform::writeFileAtomic(file, "program bytes"));
    // Signs the file together with the version file, and the signature is read back from the
    // file's path with ".sig" added.
    ASSERT_EQ(cl::test::run({server, "sign", key, file, version}).exitCode, 0);
    const std::string sig = cl::platform::readFile(file + ".sig").value_or("");
    // 64 characters is the full length: the row with 63 gives NoSignature rather than
    // BadSignature.
    ASSERT_EQ(sig.size(), 64u);
    std::string flipped = sig;
    // Flips the low bit of one character, so the signature keeps its length but no longer matches.
    flipped[10] ^= 1;
    // The upper-case copy of the public key must still pass, so key text is read without regard to
    // case.
    std::string upper = pub;
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    // The version is passed without the line feed it was signed from in "2.0\n", and it still
    // matches. Moving that text into the file bytes fails, so the split between version and file
    // counts in the check.
    struct Case {
        const char* what;
        std::string version, file, sig, key;
        SignatureResult result;
    } cases[] = {
        {"valid", "2.0", "program bytes", sig, pub, SignatureResult::Valid},
        {"key in upper case", "2.0", "program bytes", sig, upper, SignatureResult::Valid},
        {"tampered file", "2.0", "program bytez", sig, pub, SignatureResult::BadSignature},
        {"served as another version", "3.0", "program bytes", sig, pub,
         SignatureResult::BadSignature},
        {"version moved into the file", "", "2.0\nprogram bytes", sig, pub,
         SignatureResult::BadSignature},
        {"tampered signature", "2.0", "program bytes", flipped, pub, SignatureResult::BadSignature},
        {"other key", "2.0", "program bytes", sig, otherPub, SignatureResult::BadSignature},
        {"no signature", "2.0", "program bytes", "", pub, SignatureResult::NoSignature},
        {"short signature", "2.0", "program bytes", sig.substr(0, 63), pub,
         SignatureResult::NoSignature},
        {"no key", "2.0", "program bytes", sig, "", SignatureResult::NoKey},
        {"short key", "2.0", "program bytes", sig, pub.substr(0, 62), SignatureResult::NoKey},
        {"not hex", "2.0", "program bytes", sig, std::string(64, 'z'), SignatureResult::NoKey},
    };
    // Wrong material gives BadSignature. An absent or malformed signature gives NoSignature, and
    // an absent or malformed key gives NoKey.
    for (const auto& c : cases)
        EXPECT_EQ(verifySignature(c.version, c.file, c.sig, c.key), c.result) << c.what;
}

// a is older than b only when both are dotted numbers after any leading letters; any other text
// compares as not older.
TEST(VersionOrder, OnlyDottedNumbersCompare) {
    struct Case {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {
        {"2.0", "3.0", true},
        {"3.0", "3.0", false},
        {"3.0", "2.9", false},
        {"2.9", "2.10", true},
        {"2.10", "2.9", false},
        {"3", "3.0.1", true},
        {"3.0.0", "3", false},
        {"03.1", "3.01", false},
        {"1.2", "1.2.0.0.1", true},
        {"99999999999999999999.1", "100000000000000000000", true},
        {"2.0", "3.0-beta", false},
        {"2.0 <beta>", "3.0", false},
        {"2..0", "3.0", false},
        {"", "3.0", false},
        {"2.0\r", "3.0", false},
        {"2.0", "", false},
        // Letters that lead a version do not hide its number.
        {"v1.5", "v2.0", true},
        {"v2.0", "v1.5", false},
        {"V1.5", "2.0", true},
        {"Version 2.9", "v2.10", true},
        {"v2.0", "v2.0", false},
        {"v", "v2.0", false},
    };
    // The rows show missing parts counting as zero ("3" is older than "3.0.1", "3.0.0" is not
    // older than "3"), leading zeros ignored ("03.1" against "3.01"), and numbers beyond 64 bits
    // compared by value.
    for (const auto& c : cases)
        EXPECT_EQ(olderDottedVersion(c.a, c.b), c.older) << c.a << " < " << c.b;
}

}  // namespace
