// The order of Tunewright's words. Tunewright is started and never waited for, so two words
// given one after the other (an enable's "2config_invisible", the disable's
// "3unconfig_invisible") may finish in either order. Each start takes the next number, which
// the started Tunewright finds in its environment; Tunewright works one word at a time, and a
// word whose effect a later word has already replaced changes nothing. So the browsers always
// end as the last word given says, whatever order the processes ran in.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"

namespace cl::core {

class Clock;
class StopToken;

// The environment entry that carries a word's number to Tunewright.
inline constexpr const char* kWordTicketEnv = "CLOAKLINE_WORD_TICKET";

// What a word changes: every browser ("2config_invisible", "3unconfig_invisible",
// "4bruteforce_unconfig"), Internet Explorer's options only ("5IE_config", "6IE_unconfig"),
// or nothing that has an order ("1config_visible", the dialog).
enum class WordScope { None, Browsers, InternetExplorer };
WordScope scopeOf(std::string_view word);

// The next number (1, 2, ...) of the prefix; 0 when the run/ folder cannot be used.
std::uint64_t takeWordTicket();

// The browsers' words at work. Their starter takes a shared lock on run/tunewright-words
// before the start and hands it on to the started Tunewright, so it lasts, without a gap,
// until that program ends; the leak check waits for the lock to be free before it reads what
// the word left exposed. An invalid descriptor when the file cannot be used (the word then
// runs all the same, unwatched).
platform::UniqueFd holdBrowsersWord();
// Waits until no Tunewright works on a browsers' word, at most `wait` of the clock; true when
// none does (none was ever started included), false after the wait or a stop.
bool waitForBrowsersWords(Clock& clock, std::chrono::milliseconds wait,
                          const StopToken* stop = nullptr);

// Tunewright's turn for one numbered word: waits until no other word works, and holds the
// turn until destroyed.
class WordTurn {
  public:
    WordTurn(std::uint64_t ticket, WordScope scope);
    // Waits at most bound for the turn (a word may wait on a dialog for as long as no one
    // answers it); held() says whether it came.
    WordTurn(std::uint64_t ticket, WordScope scope, std::chrono::milliseconds bound);
    ~WordTurn();
    WordTurn(const WordTurn&) = delete;
    WordTurn& operator=(const WordTurn&) = delete;

    bool held() const { return fd_.valid(); }
    // A word given later has already changed what this one would change.
    bool superseded() const;
    // This word took effect.
    void done();

  private:
    platform::UniqueFd fd_;
    std::uint64_t ticket_;
    WordScope scope_;
    std::uint64_t browsers_ = 0, ie_ = 0;  // the last word that took effect, per scope
};

}  // namespace cl::core
