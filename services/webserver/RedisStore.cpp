// The store in Redis, for servers on several machines: observations as hashes that expire
// after a day, verdicts as hashes with a sorted set of the passed ones by time of passing.
#include <hiredis/hiredis.h>

#include <map>
#include <mutex>

#include "platform/base/Text.h"
#include "platform/net/Address.h"
#include "services/webserver/Store.h"

namespace cl::webserver {
namespace {

// Each write to an observation resets its expiry to this one-day span.
constexpr int kObservationSeconds = 24 * 3600;
constexpr const char* kPassed = "cloakline:passed";
// Five seconds, used for connecting and, through redisSetTimeout, for each command.
constexpr auto kTimeout = timeval{5, 0};

using Reply = std::unique_ptr<redisReply, void (*)(void*)>;

// Every Store call takes mutex_, because all calls share the one connection ctx_, which command
// may drop and remake.
class RedisStore final : public Store {
  public:
    RedisStore(std::string host, int port) : host_(std::move(host)), port_(port) {}
    ~RedisStore() override {
        if (ctx_) redisFree(ctx_);
    }

    // Connected, or why not.
    std::string connect() {
        // Any previous context is freed first, so connect also reconnects. On failure ctx_ ends
        // null and the reason is returned; "" means connected.
        if (ctx_) redisFree(ctx_);
        ctx_ = redisConnectWithTimeout(host_.c_str(), port_, kTimeout);
        if (!ctx_ || ctx_->err) {
            std::string why = ctx_ ? ctx_->errstr : "cannot allocate a context";
            if (ctx_) redisFree(ctx_);
            ctx_ = nullptr;
            return why;
        }
        redisSetTimeout(ctx_, kTimeout);
        return {};
    }

    void putObservation(const std::string& key, const Observation& o) override {
        std::lock_guard lock(mutex_);
        const std::string k = "cloakline:obs:" + key;
        // carried is stored as one space-joined field and split back on spaces by observation().
        command({"HSET", k, "judged", o.judged ? "1" : "0", "proxy_headers",
                 o.proxyHeaders ? "1" : "0", "carried", join(o.carried), "post", o.post ? "1" : "0",
                 "at", std::to_string(o.at), "exit", o.exit});
        command({"EXPIRE", k, std::to_string(kObservationSeconds)});
    }
    std::optional<Observation> observation(const std::string& key) override {
        std::lock_guard lock(mutex_);
        const auto h = hash("cloakline:obs:" + key);
        // HGETALL on a missing or expired key gives no pairs, which is reported as no observation.
        if (h.empty()) return std::nullopt;
        Observation o;
        o.judged = field(h, "judged") == "1";
        o.proxyHeaders = field(h, "proxy_headers") == "1";
        // Empty pieces are dropped, so an empty carried field reads back as an empty list.
        for (auto& a : platform::split(field(h, "carried"), ' '))
            if (!a.empty()) o.carried.push_back(std::move(a));
        o.post = field(h, "post") == "1";
        // A missing numeric field reads as 0 through atoll.
        o.at = std::atoll(field(h, "at").c_str());
        o.exit = field(h, "exit");
        return o;
    }
    void setPost(const std::string& key, bool intact) override {
        std::lock_guard lock(mutex_);
        const std::string k = "cloakline:obs:" + key;
        command({"HSET", k, "post", intact ? "1" : "0"});
        // HSETNX keeps an existing "at"; the time is stamped here only when no observation time
        // was stored yet.
        command({"HSETNX", k, "at", std::to_string(::time(nullptr))});
        command({"EXPIRE", k, std::to_string(kObservationSeconds)});
    }
    void recordVerdict(const Verdict& v, std::int64_t now) override {
        std::lock_guard lock(mutex_);
        const std::string member = v.host + ":" + std::to_string(v.port);
        const std::string k = "cloakline:verdict:" + member;
        const auto old = hash(k);
        const std::string t = std::to_string(now);
        // first_seen is written only once, on the host:port's first verdict.
        command({"HSETNX", k, "first_seen", t});
        command({"HSET", k, "host", v.host, "port", std::to_string(v.port), "last_tested", t,
                 "reason", v.reason});
        // A pass resets failures to 0, stores the details and scores the member by the pass time.
        // A failure only adds 1 to failures, leaving the last pass and the set entry in place.
        if (v.passed) {
            command({"HSET", k, "last_passed", t, "failures", "0", "anonymity",
                     std::to_string(static_cast<int>(v.anonymity)), "post", v.post ? "1" : "0",
                     "https", v.https ? "1" : "0"});
            command({"ZADD", kPassed, t, member});
        } else {
            command({"HINCRBY", k, "failures", "1"});
        }
    }
    std::vector<Verdict> passedSince(std::int64_t since) override {
        std::lock_guard lock(mutex_);
        std::vector<Verdict> out;
        // Scores are pass times, so this takes members that passed at since or later; "+inf" is
        // the open upper bound.
        Reply r = command({"ZRANGEBYSCORE", kPassed, std::to_string(since), "+inf"});
        if (!r || r->type != REDIS_REPLY_ARRAY) return out;
        std::vector<std::string> members;
        for (std::size_t i = 0; i < r->elements; ++i)
            members.emplace_back(r->element[i]->str, r->element[i]->len);
        for (const auto& m : members) {
            const auto h = hash("cloakline:verdict:" + m);
            // A member whose verdict hash is gone is skipped.
            if (h.empty()) continue;
            Verdict v;
            v.host = field(h, "host");
            v.port = std::atoi(field(h, "port").c_str());
            v.passed = true;
            v.firstSeen = std::atoll(field(h, "first_seen").c_str());
            v.lastPassed = std::atoll(field(h, "last_passed").c_str());
            v.failures = std::atoi(field(h, "failures").c_str());
            const int a = std::atoi(field(h, "anonymity").c_str());
            // Stored values outside 0 to 3 read back as Unknown.
            v.anonymity = a >= 0 && a <= 3 ? static_cast<Anonymity>(a) : Anonymity::Unknown;
            v.post = field(h, "post") == "1";
            v.https = field(h, "https") == "1";
            out.push_back(std::move(v));
        }
        return out;
    }
    void pruneObservations(std::int64_t) override {}  // they expire by themselves

  private:
    static std::string join(const std::vector<std::string>& list) {
        std::string out;
        for (const auto& a : list)
            out += (out.empty() ? "" : " ") + a;
        return out;
    }
    static std::string field(const std::map<std::string, std::string>& h, const char* name) {
        const auto it = h.find(name);
        return it == h.end() ? std::string() : it->second;
    }

    // One command; a lost connection is made again once.
    Reply command(const std::vector<std::string>& args) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Up to two tries. With no context, a failed connect returns null at once. A null
            // reply means the connection broke, so the context is freed and the second try
            // reconnects; a null Reply means no answer.
            if (!ctx_ && !connect().empty()) return Reply(nullptr, freeReplyObject);
            std::vector<const char*> argv;
            std::vector<std::size_t> lens;
            for (const auto& a : args) {
                // Lengths travel with each argument, so values with spaces or zero bytes pass
                // intact.
                argv.push_back(a.data());
                lens.push_back(a.size());
            }
            auto* raw = static_cast<redisReply*>(
                redisCommandArgv(ctx_, static_cast<int>(args.size()), argv.data(), lens.data()));
            if (raw) return Reply(raw, freeReplyObject);
            redisFree(ctx_);
            ctx_ = nullptr;
        }
        return Reply(nullptr, freeReplyObject);
    }
    std::map<std::string, std::string> hash(const std::string& key) {
        std::map<std::string, std::string> out;
        Reply r = command({"HGETALL", key});
        if (!r || r->type != REDIS_REPLY_ARRAY) return out;
        // HGETALL returns field, value, field, value; a lone trailing element is ignored.
        for (std::size_t i = 0; i + 1 < r->elements; i += 2)
            out[std::string(r->element[i]->str, r->element[i]->len)] =
                std::string(r->element[i + 1]->str, r->element[i + 1]->len);
        return out;
    }

    std::string host_;
    int port_;
    std::mutex mutex_;
    redisContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> makeRedisStore(const std::string& url, std::string& error) {
    const std::string rest = url.substr(std::string_view("redis://").size());
    const auto hp = platform::net::parseHostPort(rest.substr(0, rest.find('/')));
    if (!hp || hp->host.empty()) {
        error = "store wants redis://HOST:PORT, got \"" + url + "\"";
        return nullptr;
    }
    // A port that is not positive falls back to 6379, the Redis default port.
    auto store = std::make_unique<RedisStore>(hp->host, hp->port > 0 ? hp->port : 6379);
    // Connects now, so a bad address fails at start with the URL in the error.
    const std::string why = store->connect();
    if (!why.empty()) {
        error = url + ": " + why;
        return nullptr;
    }
    return store;
}

}  // namespace cl::webserver
