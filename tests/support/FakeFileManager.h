// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace quillmere::test {

// A file manager on the test bus that records what it is asked to show.
class FakeFileManager final {
public:
    // If the session bus cannot be reached the object stays inert: bus_ remains null, owned stays
    // false and the destructor does nothing.
    FakeFileManager() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            g_error_free(error);
            return;
        }
        // Introspection data for a single ShowItems method taking an array of URIs and a startup
        // string, both as inputs.
        static const char* const kXml =
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
            "</method></interface></node>";
        info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                const char** uris = nullptr;
                const char* startup = nullptr;
                // "^a&s" borrows the strings in place and allocates only the pointer array, so
                // after the URIs are copied into shown only that array is freed with g_free.
                g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
                for (auto** uri = uris; uri && *uri; ++uri)
                    static_cast<FakeFileManager*>(data)->shown.emplace_back(*uri);
                g_free(uris);
                // Replies with an empty result so the caller's method call completes.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        // owned turns true only once the bus grants the name, which is reported through the main
        // context, so it must be iterated before calls can be expected to arrive here.
        owner_ = g_bus_own_name_on_connection(
            bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer data) { static_cast<FakeFileManager*>(data)->owned = true; },
            nullptr, this, nullptr);
    }
    // Tears down in reverse: releases the name, unregisters the object, drops the introspection
    // data, then flushes pending messages before dropping the connection.
    ~FakeFileManager() {
        if (!bus_) return;
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_node_info_unref(info_);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    bool owned = false;
    std::vector<std::string> shown;

private:
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
};

}  // namespace quillmere::test
