// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"

#include <gio/gio.h>

#include <cmath>

namespace quillmere::platform {

namespace {

// Deleter that lets a unique_ptr own text GLib allocated, releasing it with g_free rather than
// delete.
struct GCharFree final {
    void operator()(gchar* text) const { g_free(text); }
};

// Deleter that lets a unique_ptr own a GError, releasing it through g_error_free on every return
// path.
struct GErrorFree final {
    void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

// A function-local static, so the shared instance is built on the first call, from the config
// directory GLib reports, and keeps reading and watching that file from then on.
UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(std::filesystem::path(g_get_user_config_dir()) / "quillmere" / "defaults.json");
    return defaults;
}

// The order matters: load fills stored_ and lastRead_ before watch connects, so the first event
// the monitor reports is merged against what was just read.
UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
    watch();
}

// The queued idle reload is removed first, since its callback would use this object after it is
// gone. The monitor's handlers are disconnected by data pointer before it is cancelled and
// released, so a late "changed" event cannot reach a destroyed instance.
UserDefaults::~UserDefaults() {
    if (reloadSource_) g_source_remove(reloadSource_);
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }
}

// Three outcomes: an empty object when the file is missing or blank; the object when it parses to
// one; nullopt when it exists but cannot be read, or parses to anything else. Callers treat
// nullopt as keeping memory as it is and setting the file aside before the next write.
std::optional<nlohmann::json> UserDefaults::read() const {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file_.c_str(), &raw, &length, nullptr)) {
        // A file that is gone holds nothing; one that cannot be read says nothing.
        std::error_code error;
        // exists() returning false with no error means the file is truly absent. If exists itself
        // failed, the state is unknown, and it counts as unreadable.
        if (!std::filesystem::exists(file_, error) && !error) return nlohmann::json::object();
        return std::nullopt;
    }
    // Owns the buffer from here, so every return frees it. text views the same bytes with their
    // length, so an embedded NUL reaches the parser instead of cutting the text short.
    const std::unique_ptr<gchar, GCharFree> contents(raw);
    const std::string_view text(raw, length);
    // An empty file holds nothing to keep.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return nlohmann::json::object();
    // The non-throwing overload: malformed JSON comes back as a discarded value. That is not an
    // object, so it reads as nullopt, as does a valid array or number.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// When the file is unreadable, both objects keep their empty defaults. The bad file stays where it
// is until the first write sets it aside.
void UserDefaults::load() {
    if (auto parsed = read()) {
        // stored_ is copied before lastRead_ takes the parsed value by move, so both start equal,
        // and merge reports nothing until the file differs.
        stored_ = *parsed;
        lastRead_ = std::move(*parsed);
    }
}

// The GFile is only needed to create the monitor, so it is released right away. If no monitor can
// be made, the object still works but takes in no outside changes.
void UserDefaults::watch() {
    GFile* file = g_file_new_for_path(file_.c_str());
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor_) return;
    g_signal_connect(monitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
                         auto* self = static_cast<UserDefaults*>(data);
                         // Attribute-only events leave the contents as they were. A nonzero
                         // reloadSource_ means an idle read is already queued, so later events of
                         // the same burst add nothing.
                         if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || self->reloadSource_) return;
                         // One read for a burst of events (a write, a rename over the file).
                         self->reloadSource_ = g_idle_add(
                             [](gpointer data) {
                                 auto* self = static_cast<UserDefaults*>(data);
                                 // Cleared before synchronize, so an event raised during the read
                                 // can queue a new reload. Returning G_SOURCE_REMOVE makes each
                                 // idle run once.
                                 self->reloadSource_ = 0;
                                 self->synchronize();
                                 return G_SOURCE_REMOVE;
                             },
                             self);
                     }),
                     this);
}

// A three-way merge: lastRead_ is the base, onDisk the outside side and stored_ the local side. A
// key counts only when onDisk differs from lastRead_, and then the file's value wins. Example:
// lastRead_ {a:1}, onDisk {a:2}, stored_ {a:3} gives stored_ {a:2} and reports "a". With onDisk
// {a:1}, nothing is reported, even though stored_ holds 3.
std::vector<std::string> UserDefaults::merge(nlohmann::json onDisk) {
    std::vector<std::string> changed;
    auto apply = [&](const std::string& key) {
        const auto before = lastRead_.find(key);
        const auto now = onDisk.find(key);
        const bool had = before != lastRead_.end();
        const bool has = now != onDisk.end();
        // The key is absent from both, or present in both with equal values, so the file did not
        // change it since the last read.
        if (had == has && (!had || *before == *now)) return;  // not changed outside
        const auto mine = stored_.find(key);
        if (has) {
            // The stored value already equals the file's new value, as when this object's own
            // write is read back, so nothing is applied or announced.
            if (mine != stored_.end() && *mine == *now) return;
            stored_[key] = *now;
        } else {
            // The file dropped the key, but it is not stored here either, so there is nothing to
            // remove or announce.
            if (mine == stored_.end()) return;
            stored_.erase(mine);
        }
        changed.push_back(key);
    };
    // Two passes cover the keys the file has now and the keys it lost. The second pass skips keys
    // onDisk contains, so no key is applied twice.
    for (const auto& item : onDisk.items()) apply(item.key());
    for (const auto& item : lastRead_.items()) {
        if (!onDisk.contains(item.key())) apply(item.key());
    }
    // The file just read becomes the new base, so the next merge sees only changes made after this
    // one.
    lastRead_ = std::move(onDisk);
    return changed;
}

void UserDefaults::emitChanged(const std::vector<std::string>& keys) {
    // Emitted one key at a time, in the order merge found them. stored_ is already updated, so a
    // handler reads the new values.
    for (const auto& key : keys) changed_.emit(key);
}

void UserDefaults::synchronize() {
    // Does nothing when the file is unreadable: the in-memory values stay, and lastRead_ keeps the
    // last good base.
    if (auto onDisk = read()) emitChanged(merge(std::move(*onDisk)));
}

// Returns true once nothing is in the way: the file was absent with no error from exists, was
// moved aside, or vanished before it could be moved. Names from ".unreadable" through
// ".unreadable-99" are tried. If every one is taken, it returns false, and the caller writes
// nothing.
bool UserDefaults::keepUnreadableFileAside() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return !error;
    for (int attempt = 1; attempt < 100; ++attempt) {
        auto aside = file_;
        aside += attempt == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(attempt);
        // An error from exists also skips the name, since it cannot be known to be free.
        if (std::filesystem::exists(aside, error) || error) continue;
        // Not std::filesystem::rename: it would replace a file made in between.
        GFile* from = g_file_new_for_path(file_.c_str());
        GFile* to = g_file_new_for_path(aside.c_str());
        GError* raw = nullptr;
        // Without G_FILE_COPY_OVERWRITE, a destination taken since the check makes the move fail
        // with G_IO_ERROR_EXISTS, and the loop tries the next name. NOFOLLOW_SYMLINKS moves a link
        // itself rather than its target.
        const bool moved = g_file_move(from, to, G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, nullptr, nullptr, &raw);
        const std::unique_ptr<GError, GErrorFree> failure(raw);
        g_object_unref(to);
        g_object_unref(from);
        if (moved) {
            g_log_structured("quillmere", G_LOG_LEVEL_WARNING, "MESSAGE",
                             "Settings file %s could not be read; it was kept as %s", file_.c_str(), aside.c_str());
            return true;
        }
        // NOT_FOUND means the file went away between the checks, so nothing needs keeping. Any
        // error other than EXISTS ends the attempt with false.
        if (g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) return true;
        if (!g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_EXISTS)) return false;
    }
    return false;
}

// keepAside is true when the last read failed. If the file cannot be moved aside, stored_ stays in
// memory only, and the file on disk is left alone.
void UserDefaults::write(bool keepAside) {
    // Nothing is written over a file that did not read: its values would be gone.
    if (keepAside && !keepUnreadableFileAside()) return;
    // A failed write keeps the value in memory for this run; there is nobody to tell.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // Non-finite numbers cannot be written as JSON; dump() turns them into null.
    const std::string text = stored_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    GError* raw = nullptr;
    // CONSISTENT writes a temporary file and renames it over the target, so readers and the watch
    // never see a half-written file. DURABLE also syncs it. 0666 is the mode before the umask.
    const bool written = g_file_set_contents_full(
        file_.c_str(), text.data(), static_cast<gssize>(text.size()),
        static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0666, &raw);
    const std::unique_ptr<GError, GErrorFree> error(raw);
    // What the watch will report next is this write, not a change from outside.
    if (written) lastRead_ = nlohmann::json::parse(text, nullptr, false);
}

// Later calls overwrite earlier registrations key by key, and keys missing from the argument stay
// registered. An argument that is not an object is ignored.
void UserDefaults::registerDefaults(const nlohmann::json& object) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) registered_[key] = value;
}

// Returns a pointer into stored_ or registered_. It is valid only until either object is changed.
const nlohmann::json* UserDefaults::find(std::string_view key) const {
    if (const auto it = stored_.find(key); it != stored_.end()) return &*it;
    if (const auto it = registered_.find(key); it != registered_.end()) return &*it;
    return nullptr;
}

// registered_ is not consulted, so a key with only a registered default is absent here, while the
// typed readers still return it.
bool UserDefaults::contains(std::string_view key) const { return stored_.contains(key); }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto* found = find(key);
    if (!found || !found->is_string()) return std::nullopt;
    // On a type mismatch, find has already stopped at the stored value, so the registered one is
    // never tried.
    return found->get<std::string>();
}

std::string UserDefaults::string(std::string_view key, std::string_view fallback) const {
    auto found = string(key);
    return found ? std::move(*found) : std::string(fallback);
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    const auto* found = find(key);
    if (!found || !found->is_number()) return std::nullopt;
    // get<double> converts integers too: a stored 3 reads as 3.0.
    const double number = found->get<double>();
    // A non-finite double can be held in memory after set, even though the file stores it as null.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

double UserDefaults::number(std::string_view key, double fallback) const { return number(key).value_or(fallback); }

bool UserDefaults::boolean(std::string_view key) const {
    const auto* found = find(key);
    if (!found) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) {
        // Example: 0, 0.0 and NaN read false; 2 and -1 read true.
        const double number = found->get<double>();
        return std::isfinite(number) && number != 0;
    }
    return false;
}

std::vector<std::string> UserDefaults::stringList(std::string_view key) const {
    std::vector<std::string> list;
    const auto* found = find(key);
    if (!found || !found->is_array()) return list;
    // Elements of other types are dropped, so ["a", 1, "b"] gives {"a", "b"}.
    for (const auto& element : *found) {
        if (element.is_string()) list.push_back(element.get<std::string>());
    }
    return list;
}

nlohmann::json UserDefaults::dictionary(std::string_view key) const {
    const auto* found = find(key);
    if (!found || !found->is_object()) return nlohmann::json::object();
    // Returns a copy, so later changes to stored_ do not show in it.
    return *found;
}

nlohmann::json UserDefaults::value(std::string_view key) const {
    const auto* found = find(key);
    // A default-constructed json is null, the same value set treats as removal.
    return found ? *found : nlohmann::json();
}

// Redirecting null to remove keeps any null from being stored.
void UserDefaults::set(std::string_view key, nlohmann::json value) {
    if (value.is_null()) {
        remove(key);
        return;
    }
    // What changed on disk since the last read goes into this write, and is announced first.
    std::vector<std::string> outside;
    // The file is read fresh before the change. A failed read marks it to be moved aside by write,
    // and merge is skipped, so nothing from it is taken in.
    auto onDisk = read();
    const bool unreadable = !onDisk;
    if (onDisk) outside = merge(std::move(*onDisk));
    std::string name(key);
    const auto it = stored_.find(key);
    // Compared after the merge: if the file already changed this key to the same value, same is
    // true, and neither a write nor this key's signal follows.
    const bool same = it != stored_.end() && *it == value;
    if (!same) {
        // name is an owned copy of the key, used for the insertion and again for the signal after
        // the write.
        stored_[name] = std::move(value);
        write(unreadable);
    }
    // Outside changes are announced before this key, so handlers see them in the order they
    // happened.
    emitChanged(outside);
    if (!same) changed_.emit(name);
}

// Mirrors set: reads and merges first, and writes and emits only when the key was stored. A key
// that is only registered is left untouched and announces nothing.
void UserDefaults::remove(std::string_view key) {
    std::vector<std::string> outside;
    auto onDisk = read();
    const bool unreadable = !onDisk;
    if (onDisk) outside = merge(std::move(*onDisk));
    std::string name(key);
    const auto it = stored_.find(key);
    const bool present = it != stored_.end();
    if (present) {
        stored_.erase(it);
        write(unreadable);
    }
    emitChanged(outside);
    if (present) changed_.emit(name);
}

}  // namespace quillmere::platform
