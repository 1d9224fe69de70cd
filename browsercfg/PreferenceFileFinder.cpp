#include "browsercfg/PreferenceFileFinder.h"

#include "platform/base/Text.h"
#include "platform/paths/Paths.h"

namespace cl::browsercfg {

namespace {
// Deeper trees than this are not profile folders; the cap keeps a looping mount finite.
constexpr int kMaxDepth = 32;
}  // namespace

void PreferenceFileFinder::setRoot(std::string_view root, bool recursive) {
    folders_.clear();
    while (!root.empty() && (root.back() == '\\' || root.back() == '/'))
        root.remove_suffix(1);
    root_ = root.empty() ? std::string() : platform::Paths::toHost(root);
    if (root_.empty() || !platform::Paths::listHost(root_)) return;
    if (recursive)
        addTree(root_, 0);
    else
        folders_.push_back(root_);
}

void PreferenceFileFinder::addTree(const std::string& folder, int depth) {
    if (depth < kMaxDepth) {
        if (auto entries = platform::Paths::listHost(folder)) {
            for (const auto& e : *entries)
                if (e.isDir) addTree(folder + "/" + e.name, depth + 1);
        }
    }
    folders_.push_back(folder);
}

void PreferenceFileFinder::find(std::string_view fileName) {
    for (const auto& folder : folders_) {
        auto entries = platform::Paths::listHost(folder, fileName);
        if (!entries) continue;
        for (const auto& e : *entries)
            if (!e.isDir && platform::iequals(e.name, fileName))
                results_.push_back(folder + "/" + e.name);
    }
}

void PreferenceFileFinder::clear() {
    root_.clear();
    folders_.clear();
    results_.clear();
}

}  // namespace cl::browsercfg
