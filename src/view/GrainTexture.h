// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quillmere {

// The fine grain under the drop glow: 128 × 128 pixels from a fixed linear congruential
// generator, so every run draws the same tile. Plain bytes, made once per process.
struct GrainTexture final {
    GrainTexture() = delete;

    static constexpr int kSize = 128;
    static constexpr std::uint32_t kSeed = 0x5DEECE66;

    // The next state (Numerical Recipes' generator).
    [[nodiscard]] static constexpr std::uint32_t next(std::uint32_t state) { return state * 1664525u + 1013904223u; }
    // The grey value 0 … 1 of a state.
    [[nodiscard]] static constexpr double value(std::uint32_t state) {
        return static_cast<double>((state >> 16) & 0xFF) / 255.0;
    }

    // Straight-alpha RGBA, rows from the top; white where the value is over 0.5, else black,
    // with alpha value × 0.16. The generator's rows run from the bottom up.
    [[nodiscard]] static const std::vector<std::uint8_t>& pixels();

    // The same tile with only the white grains (light = false) or only the black ones: drawn
    // normally, these stand in for adding the tile (dark) or multiplying by it (light).
    [[nodiscard]] static std::vector<std::uint8_t> grains(bool black);
};

}  // namespace quillmere
