// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib-object.h>

#include <memory>

namespace quillmere::platform {

// Owning holders for GLib memory and GObjects.
template <typename T>
struct GObjectUnref final {
    // Drops one reference; the object is freed only when no other holder keeps one. A null pointer
    // is passed over.
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// unique_ptr calls its deleter only for a non-null pointer, so these three deleters need no null
// check of their own.
struct GErrorFree final {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// For memory GLib hands back to be freed with g_free, such as its strings.
struct GFree final {
    void operator()(void* memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<char, GFree>;

// Drops one reference to the variant.
struct GVariantUnref final {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace quillmere::platform
