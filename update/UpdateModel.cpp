// The worker writes the download to a new file beside the installed program, checks the bytes
// it reads back from that open file against the Ed25519 signature (over the version text and
// the file) and UpdatePublicKey, and renames that very file into place; a missing or wrong
// signature, or an older version, is a failed download like any other.
#include "update/UpdateModel.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/MakerServer.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/FdIo.h"
#include "platform/base/Text.h"
#include "platform/inet/Inet.h"
#include "update/SignatureCheck.h"
#include "update/UpdateFiles.h"
#include "update/UpdateTexts.h"
#include "update/VersionCheck.h"

namespace cl::update {

namespace inet = platform::inet;
namespace settings = core::settings;

namespace {

std::string readAppPath() {
    return core::RegStringValue(settings::kAppPath).Get();
}

std::string failure(std::string_view why) {
    return std::string(why.substr(0, 255)) + kRequestFailed;
}

// Up to max bytes of the rest of a body; nullopt on an Internet error or when it is longer.
std::optional<std::string> readSmallBody(inet::Request& request, std::size_t max) {
    std::string body;
    for (;;) {
        auto piece = request.read(max + 1 - body.size());
        if (!piece) return std::nullopt;
        if (piece->empty()) return body;
        body += *piece;
        if (body.size() > max) return std::nullopt;
    }
}

// The download's file, removed on every way out but the install: by drop() before the end is
// reported, else when the run ends.
class DownloadFile {
  public:
    DownloadFile() = default;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile() { drop(); }
    void hold(std::string name) { name_ = std::move(name); }
    void drop() {
        if (!name_.empty()) ::unlink(name_.c_str());
        name_.clear();
    }
    // Installed: the file is the program now.
    void keep() { name_.clear(); }

  private:
    std::string name_;
};

}  // namespace

UpdateModel::UpdateModel(StartTunewright start, Changed changed)
    : start_(std::move(start)), changed_(std::move(changed)) {
    if (!start_) start_ = [](const char* word) { core::startTunewright(word); };
}

UpdateModel::~UpdateModel() {
    close();
}

void UpdateModel::update(const std::function<void(UpdateState&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(state_);
    }
    if (changed_) changed_();
}

UpdateState UpdateModel::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string UpdateModel::serverVersion() const {
    std::lock_guard lock(mutex_);
    return serverVersion_;
}

void UpdateModel::open() {
    check();
}

void UpdateModel::check() {
    update([](UpdateState& s) {
        s.busy = true;
        s.progressVisible = false;
        s.downloadImages = ButtonImages::Download;
    });
    appPath_ = readAppPath();
    core::OwnTrafficScope ownTraffic(start_);
    const std::string version = fetchServerVersion();
    const std::string installed = core::RegStringValue(settings::kTunewrightVer).Get();
    update([&](UpdateState& s) {
        s.busy = false;
        s.closeVisible = true;
        if (!isVersionText(version)) {
            s.downloadVisible = false;
            s.status = kNoConnection;
        } else if (version == installed) {  // byte for byte: a trailing CR makes it differ
            s.downloadVisible = false;
            s.status = kUpToDate;
        } else {
            s.downloadVisible = true;
            s.status = platform::format(kNewVersion, version.c_str());
        }
    });
    {
        std::lock_guard lock(mutex_);
        serverVersion_ = version;
    }
}

void UpdateModel::pressDownload() {
    // Only an offered update shows the button.
    if (closed_ || !state().downloadVisible) return;
    if (state().status == kDownloadComplete) UpdateFiles(appPath_).dropBackup();
    if (downloadRunning_) {
        // The worker ends at its next chunk; a read waiting on the network ends now.
        stopToken().requestStop();
        downloadRunning_ = false;
        update([](UpdateState& s) {
            s.progressMax = 100;
            s.progressPos = 0;
            s.downloadImages = ButtonImages::Download;
        });
        return;
    }
    // A new download is started from the view's thread only (the worker cannot join itself).
    if (onTaskThread()) return;
    // A finished worker of an earlier attempt is joined before the next one starts.
    Join();
    const UpdateFiles files(appPath_);
    if (!lock_) {
        lock_ = UpdateFiles::lock();
        if (!lock_) {
            // Not a failed request: "try again later" would send the user after the other one.
            update([](UpdateState& s) { s.status = kUpdateBusy; });
            return;
        }
        files.removeLeftovers();
    }
    files.makeBackup();
    {
        std::lock_guard lock(mutex_);
        workerDone_ = false;
    }
    started_ = true;
    update([](UpdateState& s) {
        s.progressVisible = true;
        s.downloadImages = ButtonImages::Stop;
    });
    downloadRunning_ = true;
    Start();  // a new run of the token: the cancel of an earlier download is gone
}

int UpdateModel::Run(int) {
    const core::StopToken& cancel = stopToken();
    core::OwnTrafficScope ownTraffic(start_);
    const UpdateFiles files(appPath_);
    inet::Session session(kUserAgent, inet::Access::Preconfigured);
    session.setStopFd(cancel.wakeFd());
    update([](UpdateState& s) { s.status = kRequestingFile; });

    const std::string url = core::makerUrl(core::maker::kProgramPath);
    DownloadFile download;
    auto fail = [&](std::string_view why) {
        download.drop();
        update([&](UpdateState& s) { s.status = failure(why); });
        finishWorker(true, ownTraffic);
        return 1;
    };
    // Cancelled: the worker ends without touching the dialog, but Internet Explorer gets its
    // relay back (it was unconfigured for this download).
    auto cancelled = [&] {
        download.drop();
        finishWorker(false, ownTraffic);
        return 1;
    };

    if (appPath_.empty()) return fail(kCannotWrite);
    auto request = inet::openUrl(session, url, kRequestHeaders);
    if (cancel.stopped()) return cancelled();
    if (!request) return fail("The address of the update is not valid.");
    if (request->error()) return fail(request->error().message);
    if (request->statusCode() != 200)
        return fail(platform::format("The server answered %d.", request->statusCode()));

    const auto startTime = std::chrono::steady_clock::now();
    const std::int64_t expected = request->contentLength().value_or(0);
    if (expected > kMaxProgramBytes) return fail(kTooLarge);
    std::string localName;
    const platform::UniqueFd local = files.createDownload(localName);
    if (!local) return fail(kCannotWrite);
    download.hold(localName);
    const std::string displayName = shortDisplayName(inet::urlFileName(url));
    update([&](UpdateState& s) {
        s.status = kDownloading;
        s.progressMax = expected;
        s.progressPos = 0;
        s.figures = downloadFigures(0, expected, 0, displayName);
    });

    std::int64_t received = 0;
    for (;;) {
        auto chunk = request->read(kChunkBytes);
        if (cancel.stopped()) return cancelled();
        if (!chunk) return fail(request->error().message);
        if (chunk->empty()) break;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - startTime)
                                 .count();
        received += static_cast<std::int64_t>(chunk->size());
        if (received > kMaxProgramBytes) return fail(kTooLarge);
        if (!platform::writeAll(local.get(), *chunk)) return fail(kCannotWrite);
        update([&](UpdateState& s) {
            s.progressPos = received;
            s.figures = downloadFigures(received, expected, elapsed, displayName);
        });
    }
    request->close();

    // The signature, fetched beside the program, and the version it was made for decide
    // whether the program is installed.
    auto sigRequest = inet::openUrl(session, core::makerUrl(core::maker::kSignaturePath));
    if (cancel.stopped()) return cancelled();
    if (!sigRequest || sigRequest->error())
        return fail(sigRequest ? sigRequest->error().message : std::string(kNoSignature));
    std::optional<std::string> signature;
    if (sigRequest->statusCode() == 200) signature = readSmallBody(*sigRequest, 1024);
    sigRequest.reset();
    const std::string version = fetchServerVersion(&cancel);
    if (cancel.stopped()) return cancelled();
    const auto program = platform::readWholeFile(local.get());
    if (!program) return fail(kCannotWrite);
    if (!isVersionText(version)) return fail(kNoVerifiedVersion);
    switch (verifySignature(version, *program, signature.value_or(""),
                            core::RegStringValue(settings::kUpdatePublicKey).Get())) {
        case SignatureResult::Valid:
            break;
        case SignatureResult::NoKey:
            return fail(kNoPublicKey);
        case SignatureResult::NoSignature:
            return fail(kNoSignature);
        case SignatureResult::BadSignature:
            return fail(kBadSignature);
    }
    // A validly signed old build is still a roll-back.
    if (olderDottedVersion(version, core::RegStringValue(settings::kTunewrightVer).Get()))
        return fail(kOlderVersion);
    // A cancel that came while checking still wins: nothing is installed after it. Close
    // reads the status only after this worker ended, so it sees either outcome whole.
    bool installed = false;
    {
        std::lock_guard lock(mutex_);
        if (!cancel.stopped() && files.install(local.get(), localName)) {
            installed = true;
            download.keep();
            verifiedVersion_ = version;
            state_.status = kDownloadComplete;
            state_.downloadImages = ButtonImages::Stop;
        }
    }
    if (!installed) return cancel.stopped() ? cancelled() : fail(kCannotWrite);
    if (changed_) changed_();
    finishWorker(true, ownTraffic);
    return 1;
}

void UpdateModel::finishWorker(bool showEnd, core::OwnTrafficScope& ownTraffic) {
    if (showEnd)
        update([](UpdateState& s) {
            s.progressMax = 100;
            s.progressPos = 99;
            s.downloadEnabled = false;
            s.downloadImages = ButtonImages::Done;
        });
    ownTraffic.end();
    {
        std::lock_guard lock(mutex_);
        workerDone_ = true;
    }
    workerEnded_.notify_all();
    if (changed_) changed_();
}

bool UpdateModel::waitForWorker(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return workerEnded_.wait_for(lock, timeout, [this] { return workerDone_; });
}

void UpdateModel::close() {
    if (closed_) return;
    closed_ = true;
    if (downloadRunning_ || started_) {
        stopToken().requestStop();
        downloadRunning_ = false;
        update([](UpdateState& s) {
            s.progressMax = 100;
            s.progressPos = 99;
        });
        Stop();
        const UpdateFiles files(appPath_);
        if (state().status != kDownloadComplete) {
            files.rollBack();
        } else {
            files.dropBackup();
            check();
            // The version recorded is the one the installed file was signed with, not what
            // the server says now.
            std::string version;
            {
                std::lock_guard lock(mutex_);
                version = verifiedVersion_;
            }
            if (isVersionText(version)) core::RegStringValue(settings::kTunewrightVer).Set(version);
        }
    }
    Join();
    lock_.reset();
}

}  // namespace cl::update
