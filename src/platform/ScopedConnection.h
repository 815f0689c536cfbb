// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sigc++/connection.h>

namespace quillmere::platform {

// A signal connection that disconnects when it goes away; move-only.
class ScopedConnection final {
public:
    ScopedConnection() = default;
    // Implicit so the connection returned by a signal's connect() can be assigned straight to a
    // member.
    ScopedConnection(sigc::connection connection) : connection_(connection) {}  // NOLINT: implicit on purpose
    // The source is emptied, so its destructor disconnects nothing. Copies are deleted because two
    // holders of one connection would both cut it.
    ScopedConnection(ScopedConnection&& other) noexcept : connection_(other.connection_) { other.connection_ = {}; }
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            // The connection held until now is cut before the new one is taken.
            connection_.disconnect();
            connection_ = other.connection_;
            other.connection_ = {};
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    // Disconnecting an empty or already cut connection does nothing.
    ~ScopedConnection() { connection_.disconnect(); }

    void disconnect() { connection_.disconnect(); }
    [[nodiscard]] bool connected() const { return connection_.connected(); }

private:
    sigc::connection connection_;
};

}  // namespace quillmere::platform
