// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationCenter.h"

#include <vector>

namespace quillmere::platform {

NotificationCenter::Observer::~Observer() { reset(); }

// A second call does nothing, since id_ is zeroed; 0 never names an observer because ids start at
// 1.
void NotificationCenter::Observer::reset() {
    if (id_) NotificationCenter::defaultCenter().remove(name_, id_);
    id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Observer NotificationCenter::addObserver(const std::string& name, Handler handler) {
    // Ids only grow, so a removed observer's id is never given to a later one.
    const auto id = nextId_++;
    observers_[name][id] = std::make_shared<Handler>(std::move(handler));
    return Observer(name, id);
}

void NotificationCenter::post(const std::string& name) {
    auto found = observers_.find(name);
    if (found == observers_.end()) return;
    // Handlers may add or remove observers while this runs.
    std::vector<std::pair<std::uint64_t, std::weak_ptr<Handler>>> snapshot;
    // Weak pointers, so the snapshot does not keep a handler alive once it is removed.
    for (auto& [id, handler] : found->second) snapshot.emplace_back(id, handler);
    for (auto& [id, weak] : snapshot) {
        auto current = observers_.find(name);
        // Looked up again each time, since an earlier handler may have removed this one or the
        // whole name. Observers added during the post are not in the snapshot and first hear the
        // next post.
        if (current == observers_.end() || !current->second.count(id)) continue;
        // The shared_ptr taken here keeps the handler alive while it runs, even if it removes
        // itself.
        if (auto handler = weak.lock()) (*handler)();
    }
}

void NotificationCenter::remove(const std::string& name, std::uint64_t id) {
    auto found = observers_.find(name);
    if (found == observers_.end()) return;
    found->second.erase(id);
    // An empty name is dropped, so post() on it returns at once.
    if (found->second.empty()) observers_.erase(found);
}

}  // namespace quillmere::platform
