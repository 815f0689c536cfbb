// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <sigc++/signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using GFileMonitor = struct _GFileMonitor;

namespace quillmere::platform {

// The user's small persisted state: one JSON object in a file, with registration defaults that
// lose to stored values and tolerant typed reads. Every write goes to disk at once, atomically.
// A missing or empty file reads as empty. A file that cannot be read or does not hold a JSON object
// reads as empty too, and is left as it is until the first write, which first renames it to
// "<name>.unreadable" (or "<name>.unreadable-2", ... when that is taken) and logs it. The file is watched: a key
// changed in it by hand or by another program is taken in and announced like a change made here, and a write merges
// what changed on disk since the last read, so it never drops such a change. Main thread only.
class UserDefaults final {
public:
    // $XDG_CONFIG_HOME/quillmere/defaults.json.
    static UserDefaults& standard();

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    // Merges the members of `object` into the registration defaults. Not persisted; emits nothing.
    void registerDefaults(const nlohmann::json& object);

    // True when the key is stored (registration defaults do not count).
    [[nodiscard]] bool contains(std::string_view key) const;

    // The typed readers look at the stored value, else the registered one. A value of another
    // type reads as absent; it does not fall through to the registered value.
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    [[nodiscard]] std::string string(std::string_view key, std::string_view fallback) const;
    // Integers and floating-point numbers; a value that is not finite reads as absent.
    [[nodiscard]] std::optional<double> number(std::string_view key) const;
    [[nodiscard]] double number(std::string_view key, double fallback) const;
    // A Boolean, or a finite non-zero number; anything else, or nothing, is false.
    [[nodiscard]] bool boolean(std::string_view key) const;
    // The string elements of an array, in order (other elements are skipped); empty otherwise.
    [[nodiscard]] std::vector<std::string> stringList(std::string_view key) const;
    // An object; an empty object otherwise.
    [[nodiscard]] nlohmann::json dictionary(std::string_view key) const;
    // The raw value; null when absent.
    [[nodiscard]] nlohmann::json value(std::string_view key) const;

    // Stores the value (null removes the key), writes the file and emits signalChanged.
    // Setting the value already stored does nothing.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    // Takes in what changed on disk since the last read now, rather than when the watch reports it.
    void synchronize();

    // Emitted after a stored value changed, here or in the file, with its key.
    sigc::signal<void(const std::string& key)>& signalChanged() { return changed_; }

private:
    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
    // The file's object; none when it holds no object (corrupt, or being written by hand).
    [[nodiscard]] std::optional<nlohmann::json> read() const;
    void load();
    // `keepAside`: the file on disk did not read, and is renamed out of the way first.
    void write(bool keepAside);
    // Renames the unreadable file to a free name beside it; false when it is still there.
    bool keepUnreadableFileAside();
    void watch();
    // Applies the keys that differ between the last read and `onDisk`; returns the keys whose
    // stored value changed.
    std::vector<std::string> merge(nlohmann::json onDisk);
    void emitChanged(const std::vector<std::string>& keys);

    std::filesystem::path file_;
    nlohmann::json stored_ = nlohmann::json::object();
    // The file's contents as last read or written.
    nlohmann::json lastRead_ = nlohmann::json::object();
    GFileMonitor* monitor_ = nullptr;
    unsigned reloadSource_ = 0;
    nlohmann::json registered_ = nlohmann::json::object();
    sigc::signal<void(const std::string& key)> changed_;
};

}  // namespace quillmere::platform
