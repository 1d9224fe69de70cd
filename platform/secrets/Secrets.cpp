/*
 * Each Keyring call first checks for a session bus, then builds a SecretSchema from the stored
 * name with four attributes. It arms a Watchdog and passes its GCancellable to the synchronous
 * libsecret call, then maps the result into an Answer. The Watchdog's thread waits on a condition
 * variable for the call to end and cancels the call if it does not. Its destructor wakes and joins
 * that thread before freeing the cancellable, so the cancellable outlives both the call and the
 * thread. failed() turns a GError into a one-line NoKeyring answer, preferring a time-out message
 * once the watchdog has fired.
 */
#include "platform/secrets/Secrets.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/XdgDirs.h"

namespace cl::platform::secrets {
namespace {

// A session bus to ask: libsecret would otherwise try to start one (dbus-launch) and leave it
// running behind us.
bool sessionBusNamed() {
    // A set, non-empty variable counts as a bus; an empty value falls through to the
    // runtime-directory check.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    const auto runtime = xdgRuntimeDir();
    if (!runtime) return false;
    struct stat st {};
    // Only a socket at <runtime>/bus counts: a regular file there, or no file, gives false.
    return ::stat((*runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Cancels the call it guards when it has not ended within the wait.
class Watchdog {
  public:
    // The thread starts in the initializer list and uses mutex_, ended_, done_ and cancellable_,
    // so thread_ must stay the last member declared.
    explicit Watchdog(std::chrono::milliseconds wait)
        : cancellable_(g_cancellable_new()), thread_([this, wait] {
              std::unique_lock lock(mutex_);
              // wait_for with a predicate returns false only when the wait runs out with done_
              // still false; spurious wake-ups are rechecked.
              if (!ended_.wait_for(lock, wait, [this] { return done_; }))
                  g_cancellable_cancel(cancellable_);
          }) {}
    // Order matters: done_ is set under the lock so the waiter cannot miss it, and the join comes
    // before the unref because the thread may still be cancelling.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
        g_object_unref(cancellable_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    GCancellable* cancellable() const { return cancellable_; }
    // In this file only the watchdog thread cancels, so true means the wait ran out.
    bool fired() const { return g_cancellable_is_cancelled(cancellable_); }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

struct Schema {
    // The braces zero the attribute array, so every entry after index 3 has a null name, which
    // ends the list for libsecret.
    SecretSchema s{};
    explicit Schema(const std::string& name) {
        // This borrows the string's buffer: the Schema must not outlive the string it was built
        // from.
        s.name = name.c_str();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"scheme", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"host", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
        s.attributes[3] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
};

// Takes ownership of error and frees it, whichever message is used.
Answer failed(GError* error, const Watchdog& dog, std::chrono::milliseconds wait) {
    Answer a;
    a.outcome = Outcome::NoKeyring;
    // With a 10000 ms wait this reads "within 10 s"; duration_cast truncates, so 1500 ms would
    // read "1 s".
    if (dog.fired())
        a.error = "the keyring did not answer within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                  " s";
    else
        a.error = error && error->message ? error->message : "the keyring refused";
    // One line, whatever the bus said.
    for (char& c : a.error)
        if (c == '\n' || c == '\r') c = ' ';
    if (error) g_error_free(error);
    return a;
}

Answer noBus() {
    return {Outcome::NoKeyring, {}, "no session bus to reach a keyring on"};
}

}  // namespace

Keyring::Keyring(std::string schema, std::chrono::milliseconds wait)
    : schema_(std::move(schema)), wait_(wait) {}

Answer Keyring::store(const SecretKey& key, std::string_view password,
                      std::string_view label) const {
    if (!sessionBusNamed()) return noBus();
    const Schema schema(schema_);
    // These copies give the C API NUL-terminated strings.
    const std::string pw(password), name(label);
    Watchdog dog(wait_);
    GError* error = nullptr;
    // The variadic attributes must match the schema's types (port as an int for the INTEGER
    // attribute), and the list ends with nullptr.
    const gboolean ok = secret_password_store_sync(
        &schema.s, SECRET_COLLECTION_DEFAULT, name.c_str(), pw.c_str(), dog.cancellable(), &error,
        "scheme", key.scheme.c_str(), "host", key.host.c_str(), "port", key.port, "user",
        key.user.c_str(), nullptr);
    if (!ok) return failed(error, dog, wait_);
    return {Outcome::Done, {}, {}};
}

Answer Keyring::lookup(const SecretKey& key) const {
    if (!sessionBusNamed()) return noBus();
    const Schema schema(schema_);
    Watchdog dog(wait_);
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_sync(&schema.s, dog.cancellable(), &error, "scheme",
                                            key.scheme.c_str(), "host", key.host.c_str(), "port",
                                            key.port, "user", key.user.c_str(), nullptr);
    // The error is checked first: a null password without an error means the keyring answered and
    // holds no such item.
    if (error) return failed(error, dog, wait_);
    if (!pw) return {Outcome::NotFound, {}, {}};
    // The password is copied into the Answer before the libsecret buffer is freed.
    Answer a{Outcome::Done, pw, {}};
    secret_password_free(pw);  // wipes it
    return a;
}

Answer Keyring::remove(const SecretKey& key) const {
    if (!sessionBusNamed()) return noBus();
    const Schema schema(schema_);
    Watchdog dog(wait_);
    GError* error = nullptr;
    // The returned flag (whether anything matched) is not read; only an error makes this a
    // failure.
    secret_password_clear_sync(&schema.s, dog.cancellable(), &error, "scheme", key.scheme.c_str(),
                               "host", key.host.c_str(), "port", key.port, "user", key.user.c_str(),
                               nullptr);
    if (error) return failed(error, dog, wait_);
    return {Outcome::Done, {}, {}};
}

}  // namespace cl::platform::secrets
