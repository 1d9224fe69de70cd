// Runs a piece of a test as a user without privileges: root may write any file, so a test of
// what a user may not write drops to "nobody" in a forked child. As any other user the piece
// runs in the test's own process.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace cl::test {

class Unprivileged {
  public:
    // Sets up the user (nobody when run as root); available() is false when there is none.
    Unprivileged() {
        if (::geteuid() != 0) {
            uid_ = ::geteuid();
            gid_ = ::getegid();
            ok_ = true;
            return;
        }
        if (const passwd* pw = ::getpwnam("nobody")) {
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            ok_ = uid_ != 0;
        }
    }
    bool available() const { return ok_; }

    // A new folder the user owns (removed by the caller's test prefix or by hand).
    std::string makeFolder(const std::string& parent) const {
        std::string tmpl = parent + "/unpriv-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return {};
        ::chmod(tmpl.c_str(), 0755);
        if (::geteuid() == 0 && ::chown(tmpl.c_str(), uid_, gid_) != 0) return {};
        return tmpl;
    }
    // Gives a file to the user.
    bool own(const std::string& path) const {
        return ::geteuid() != 0 || ::chown(path.c_str(), uid_, gid_) == 0;
    }
    // fn's result as the user; nullopt when the child could not drop its privileges.
    std::optional<bool> run(const std::function<bool()>& fn) const {
        if (::geteuid() != 0) return fn();
        const pid_t pid = ::fork();
        if (pid < 0) return std::nullopt;
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)
                ::_exit(3);
            ::_exit(fn() ? 0 : 1);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
            return std::nullopt;
        return WEXITSTATUS(status) == 0;
    }

  private:
    bool ok_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace cl::test
