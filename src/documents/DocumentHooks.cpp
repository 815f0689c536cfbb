// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/DocumentHooks.h"

namespace quillmere {

DocumentHooks& DocumentHooks::shared() {
    static DocumentHooks hooks;
    return hooks;
}

}  // namespace quillmere
