// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quillmere::platform {

// Object-less named notifications, delivered synchronously on the main thread.
class NotificationCenter final {
public:
    using Handler = std::function<void()>;

    // Removes its observer when destroyed; move-only.
    class Observer final {
    public:
        Observer() = default;
        Observer(Observer&&) noexcept = default;
        Observer& operator=(Observer&&) noexcept = default;
        ~Observer();
        void reset();

    private:
        friend class NotificationCenter;
        // Only addObserver() makes a registered observer; a default one has id 0 and removes
        // nothing.
        Observer(std::string name, std::uint64_t id) : name_(std::move(name)), id_(id) {}
        std::string name_;
        std::uint64_t id_ = 0;
    };

    // One process-wide center, built on first use; Observer::reset() always unregisters through
    // it.
    static NotificationCenter& defaultCenter();

    // Discarding the returned Observer destroys it, which removes the handler at once.
    [[nodiscard]] Observer addObserver(const std::string& name, Handler handler);
    // Runs the name's handlers in the order they were added, since ids ascend in the inner map.
    void post(const std::string& name);

private:
    void remove(const std::string& name, std::uint64_t id);
    // Keyed by name, then id; handlers sit in shared_ptrs so post() can hold one while it runs.
    std::map<std::string, std::map<std::uint64_t, std::shared_ptr<Handler>>> observers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace quillmere::platform
