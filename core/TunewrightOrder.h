// The order of Tunewright's words. Tunewright is started and never waited for, so two words
// given one after the other (an enable's "2config_invisible", the disable's
// "3unconfig_invisible") may finish in either order. Each start takes the next number, which
// the started Tunewright finds in its environment; Tunewright works one word at a time, and a
// word whose effect a later word has already replaced changes nothing. So the browsers always
// end as the last word given says, whatever order the processes ran in.
//
// Every wait for a turn is bounded. A word that works holds its turn for as long as its warning
// dialog stays open; a later word that waited out kTurnWait runs all the same (it is what the
// user asked for last), and the earlier one, once its dialog is answered, sees that a later
// word took effect and changes nothing more.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "platform/base/UniqueFd.h"

namespace cl::core {

// The environment entry that carries a word's number to Tunewright.
inline constexpr const char* kWordTicketEnv = "CLOAKLINE_WORD_TICKET";

// What a word changes: every browser ("2config_invisible", "3unconfig_invisible",
// "4bruteforce_unconfig"), Internet Explorer's options only ("5IE_config", "6IE_unconfig"),
// or nothing that has an order ("1config_visible", the dialog).
enum class WordScope { None, Browsers, InternetExplorer };
WordScope scopeOf(std::string_view word);

// Numbers are handed out in an instant: a holder that keeps the lock longer than this has
// hung, and the word goes without a number.
inline constexpr std::chrono::milliseconds kTicketWait{2000};
// How often a word waiting for its turn looks again.
inline constexpr std::chrono::milliseconds kTurnPoll{50};

// The next number (1, 2, ...) of the prefix; 0 when the run/ folder cannot be used or its
// lock stays held for kTicketWait.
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

// Tunewright's turn for one numbered word: waits until no other word works, for wait at most
// (setting TunewrightTurnWait), and holds the turn until destroyed.
class WordTurn {
  public:
    WordTurn(std::uint64_t ticket, WordScope scope, std::chrono::milliseconds wait,
             Clock& clock = Clock::system());
    ~WordTurn();
    WordTurn(const WordTurn&) = delete;
    WordTurn& operator=(const WordTurn&) = delete;

    // The turn came within the wait (not waited out, the run/ file usable).
    bool held() const { return fd_.valid() && !waitedOut_; }
    // Another word held the turn for the whole wait: this one runs beside it.
    bool waitedOut() const { return waitedOut_; }
    // A word given later has already changed what this one would change (read anew at each
    // call: a word that waited out its turn may take effect while this one works).
    bool superseded() const;
    // This word took effect.
    void done();

  private:
    platform::UniqueFd fd_;
    std::uint64_t ticket_;
    WordScope scope_;
    bool waitedOut_ = false;
};

}  // namespace cl::core
