// The text form of one proxy: host ":" port "->" details, and the rules every reader uses to
// take it apart. Proxies live only as such texts (in list files and list controls); nothing
// here keeps a parsed structure around.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/ProxyAddress.h"

namespace cl::proxylist {

inline constexpr std::string_view kRecordEnd = "<br />";
inline constexpr std::string_view kArrow = "->";
inline constexpr std::string_view kVoidMark = "null";
inline constexpr std::string_view kAnonymousTag = "(anonymous)";
inline constexpr std::string_view kHighAnonymousTag = "(high-anonymous)";
inline constexpr std::string_view kPostMarker = "<supports POST>";
// The mark of a proxy that carries plain HTTP but refuses CONNECT: it stays in lists, but an
// automatic choice takes it only when no proxy without the mark is there.
inline constexpr std::string_view kNoHttpsMark = "<no HTTPS>";
// The not-available marks: "N/A" in the tested list, "N / A" in the Proxy Driver's texts.
inline constexpr std::string_view kNotAvailableTested = "N/A";
inline constexpr std::string_view kNotAvailableDriver = "N / A";

// A record holding "null" anywhere is skipped by every reader.
bool isVoid(std::string_view record);

// A record's address may carry a scheme and a user ("socks5://host:port", "user@host:port",
// never a password): such an address is read by relay::parseProxyAddress, every other one
// by the rules below, so a plain record reads exactly as it always did.
//
// The address as parsed when it carries a scheme or a user and parses; nullopt otherwise.
std::optional<relay::ProxyAddress> kindedAddress(std::string_view record);
// The proxy a record names: kindedAddress, else HTTP to hostOf and portOf.
relay::ProxyAddress proxyOf(std::string_view record);

// Text before the first ":" (the text before "->", or the whole text, when there is no ":").
std::string hostOf(std::string_view record);
// Decimal value of the digits right after the first ":"; 0 when there are none. Values too
// large for a port are kept as read (capped at 99999999), so they fail where they are used.
int portOf(std::string_view record);
// Text before the first "->" (the whole text when there is none).
std::string addressOf(std::string_view record);
// Text after the first "->" (empty when there is none).
std::string detailsOf(std::string_view record);
bool isAnonymous(std::string_view record);
bool isHighAnonymous(std::string_view record);
bool supportsPost(std::string_view record);
bool refusesHttps(std::string_view record);
// Details (or a tested row's country) with the no-HTTPS mark added after one blank when
// refused, or taken out (with its blank) when not: a new test's word replaces the old one.
std::string withHttpsMark(std::string_view details, bool refused);

// "%s:%d" of host and port: the address rebuilt, so leading zeros and anything after the
// port's digits disappear.
std::string formatAddress(std::string_view host, int port);
// formatAddress(hostOf(text), portOf(text)); an address with a scheme or a user keeps them
// (relay::formatProxyAddress, without a password).
std::string normalAddress(std::string_view text);

// True when needle occurs in text at a position after its first character.
bool containsAfterFirst(std::string_view text, std::string_view needle);

// Country keys, cut from a record's details.
// Marker cut: with "<supports POST>" after the first character, the text before the first
// "<" less one character (the blank before the marker).
std::string markerCut(std::string_view details);
// Tag cut: with "(" after the first character, the text before the first "(" (its blank stays).
std::string tagCut(std::string_view text);
// The usual key: marker cut, then tag cut ("Germany " for a tagged country, "Germany" bare).
std::string plainCountryKey(std::string_view details);
// The key of a filtered rebuild: before the first "(" when there is one, otherwise before
// "<supports POST>"; both keep the blank, so such keys end with one blank.
std::string filteredCountryKey(std::string_view details);

}  // namespace cl::proxylist
