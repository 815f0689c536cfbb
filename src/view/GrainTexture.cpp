// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/GrainTexture.h"

#include <cmath>

namespace quillmere {

const std::vector<std::uint8_t>& GrainTexture::pixels() {
    // Main thread only, like every drawing; the static makes it once.
    static const std::vector<std::uint8_t> tile = [] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSize) * kSize * 4);
        std::uint32_t state = kSeed;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // The state advances before its first use, so the first pixel takes next(kSeed),
                // not kSeed.
                state = next(state);
                const double v = value(state);
                const std::uint8_t white = v > 0.5 ? 255 : 0;
                // Rows flip: generator row 0 lands in the bottom row, 127.
                const auto row = static_cast<std::size_t>(kSize - 1 - y);
                auto* pixel = &bytes[(row * kSize + static_cast<std::size_t>(x)) * 4];
                pixel[0] = pixel[1] = pixel[2] = white;
                // Alpha is at most lround(0.16 × 255) = 41; a value of 0.5 gives lround(20.4) =
                // 20.
                pixel[3] = static_cast<std::uint8_t>(std::lround(v * 0.16 * 255));
            }
        }
        return bytes;
    }();
    return tile;
}

std::vector<std::uint8_t> GrainTexture::grains(bool black) {
    // Copies the cached tile, so clearing alpha here leaves the shared one untouched.
    auto bytes = pixels();
    for (std::size_t index = 0; index < bytes.size(); index += 4) {
        // Red 0 marks a black grain; pixels of the other colour get alpha 0.
        if ((bytes[index] == 0) != black) bytes[index + 3] = 0;
    }
    return bytes;
}

}  // namespace quillmere
