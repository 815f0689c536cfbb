// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Pasteboard.h"

#include "platform/MainQueue.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>

#include <algorithm>
#include <utility>

namespace quillmere::platform {

namespace {

// Offers UTF-8 text to other programs by writing it to their stream asynchronously.
//
// Works around GTK 4.8: `Gdk::Clipboard::set_text` serializes the string through a converter
// stream that is released while the transfer runs; its dispose closes the X11 selection stream
// synchronously, and for a text larger than one X request (an INCR transfer) that close waits on
// the main thread for the reader's acknowledgement, which only the main thread can receive.
struct TextProvider {
    GdkContentProvider parent;
    GBytes* text;
};

struct TextProviderClass {
    GdkContentProviderClass parent_class;
};

GType text_provider_get_type();
G_DEFINE_TYPE(TextProvider, text_provider, GDK_TYPE_CONTENT_PROVIDER)

constexpr const char* kUtf8Text = "text/plain;charset=utf-8";

void text_provider_finalize(GObject* object) {
    g_bytes_unref(reinterpret_cast<TextProvider*>(object)->text);
    G_OBJECT_CLASS(text_provider_parent_class)->finalize(object);
}

GdkContentFormats* text_provider_ref_formats(GdkContentProvider*) {
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    gdk_content_formats_builder_add_gtype(builder, G_TYPE_STRING);
    gdk_content_formats_builder_add_mime_type(builder, kUtf8Text);
    return gdk_content_formats_builder_free_to_formats(builder);
}

// What a write has still to send; the task holds it, and with it the text.
struct Transfer {
    GBytes* text = nullptr;
    gsize offset = 0;
};

void freeTransfer(gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    g_bytes_unref(transfer->text);
    delete transfer;
}

void writeNextChunk(GTask* task);

void chunkWritten(GObject* stream, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    GError* error = nullptr;
    const gssize written = g_output_stream_write_finish(G_OUTPUT_STREAM(stream), result, &error);
    if (written < 0) {
        g_task_return_error(task, error);
        g_object_unref(task);
        return;
    }
    static_cast<Transfer*>(g_task_get_task_data(task))->offset += static_cast<gsize>(written);
    writeNextChunk(task);
}

// A chunk at a time: GTK's X11 stream sends what it holds as one property change, which must fit
// in one X request.
void writeNextChunk(GTask* task) {
    constexpr gsize kChunk = 64 * 1024;
    auto* transfer = static_cast<Transfer*>(g_task_get_task_data(task));
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(transfer->text, &size));
    if (transfer->offset >= size) {
        g_task_return_boolean(task, TRUE);
        g_object_unref(task);
        return;
    }
    auto* stream = G_OUTPUT_STREAM(g_object_get_data(G_OBJECT(task), "stream"));
    g_output_stream_write_async(stream, bytes + transfer->offset, std::min(kChunk, size - transfer->offset),
                                g_task_get_priority(task), g_task_get_cancellable(task), chunkWritten, task);
}

void text_provider_write_mime_type_async(GdkContentProvider* provider, const char* mimeType, GOutputStream* stream,
                                         int priority, GCancellable* cancellable, GAsyncReadyCallback callback,
                                         gpointer data) {
    auto* self = reinterpret_cast<TextProvider*>(provider);
    GTask* task = g_task_new(provider, cancellable, callback, data);
    g_task_set_priority(task, priority);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(text_provider_write_mime_type_async));
    if (g_strcmp0(mimeType, kUtf8Text) != 0) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Cannot provide contents as “%s”",
                                mimeType);
        g_object_unref(task);
        return;
    }
    // The task holds the text for as long as the write runs, even if the clipboard changes.
    g_task_set_task_data(task, new Transfer{g_bytes_ref(self->text), 0}, freeTransfer);
    g_object_set_data_full(G_OBJECT(task), "stream", g_object_ref(stream), g_object_unref);
    writeNextChunk(task);
}

gboolean text_provider_write_mime_type_finish(GdkContentProvider*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

gboolean text_provider_get_value(GdkContentProvider* provider, GValue* value, GError** error) {
    auto* self = reinterpret_cast<TextProvider*>(provider);
    if (G_VALUE_HOLDS(value, G_TYPE_STRING)) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(self->text, &size));
        g_value_take_string(value, g_strndup(bytes, size));
        return TRUE;
    }
    return GDK_CONTENT_PROVIDER_CLASS(text_provider_parent_class)->get_value(provider, value, error);
}

void text_provider_class_init(TextProviderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = text_provider_finalize;
    auto* providerClass = GDK_CONTENT_PROVIDER_CLASS(klass);
    providerClass->ref_formats = text_provider_ref_formats;
    providerClass->write_mime_type_async = text_provider_write_mime_type_async;
    providerClass->write_mime_type_finish = text_provider_write_mime_type_finish;
    providerClass->get_value = text_provider_get_value;
}

void text_provider_init(TextProvider* self) { self->text = g_bytes_new_static("", 0); }

GdkContentProvider* newTextProvider(const std::string& text) {
    auto* self = static_cast<TextProvider*>(g_object_new(text_provider_get_type(), nullptr));
    g_bytes_unref(self->text);
    self->text = g_bytes_new(text.data(), text.size());
    return GDK_CONTENT_PROVIDER(self);
}

Glib::RefPtr<Gdk::Clipboard> clipboard() {
    auto display = Gdk::Display::get_default();
    return display ? display->get_clipboard() : Glib::RefPtr<Gdk::Clipboard>();
}

}  // namespace

void Pasteboard::setString(const std::string& text) {
    auto board = clipboard();
    if (!board) return;
    GdkContentProvider* provider = newTextProvider(text);
    gdk_clipboard_set_content(board->gobj(), provider);
    g_object_unref(provider);
}

void Pasteboard::string(std::function<void(std::optional<std::string> text)> callback) {
    auto board = clipboard();
    if (!board) {
        MainQueue::async([callback = std::move(callback)] {
            if (callback) callback(std::nullopt);
        });
        return;
    }
    // The slot keeps the clipboard alive until the read ends.
    board->read_text_async([board, callback = std::move(callback)](Glib::RefPtr<Gio::AsyncResult>& result) {
        std::optional<std::string> text;
        try {
            text = std::string(board->read_text_finish(result));
        } catch (const Glib::Error&) {}
        if (callback) callback(std::move(text));
    });
}

}  // namespace quillmere::platform
