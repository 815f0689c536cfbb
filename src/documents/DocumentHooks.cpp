#include "documents/DocumentHooks.h"

namespace quillmere {

DocumentHooks& DocumentHooks::shared() {
    static DocumentHooks hooks;
    return hooks;
}

}  // namespace quillmere
