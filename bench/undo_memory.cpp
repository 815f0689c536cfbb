// SPDX-License-Identifier: GPL-3.0-or-later
// Memory kept by undo: 10,000 one-character edits on a 1 MB document.
#include "documents/NativeMarkdownDocument.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <random>

int main() {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kSize = 1 << 20;
    constexpr int kEdits = 10000;

    std::string text;
    text.reserve(kSize);
    // The fixed seed makes both the text and the later edit positions repeat from run to run.
    std::mt19937 random(7);
    while (text.size() < kSize) text += random() % 9 ? char('a' + random() % 26) : '\n';

    auto document = std::make_shared<quillmere::NativeMarkdownDocument>();
    document->replaceText(text, "Edit");
    // Clears the undo history, so the count printed later starts from an empty stack.
    document->undoManager().removeAllActions();

    // uordblks is the heap bytes in use, so the difference covers undo data plus the grown text.
    const auto before = mallinfo2().uordblks;
    const auto start = Clock::now();
    for (int i = 0; i < kEdits; ++i) {
        std::string next = document->content().text;
        const auto at = random() % next.size();
        // Every third edit deletes: 3,334 deletions and 6,666 insertions, so the text ends 3,332
        // bytes longer.
        if (i % 3 == 0) next.erase(at, 1);
        else next.insert(at, 1, char('a' + i % 26));
        document->replaceText(std::move(next), "Edit");
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const auto after = mallinfo2().uordblks;

    std::printf("document: %zu bytes, edits: %d, undo steps: %zu\n", document->content().text.size(), kEdits,
                document->undoManager().undoCount());
    std::printf("heap growth over the edits: %.1f KiB (%.1f bytes per edit)\n", (after - before) / 1024.0,
                double(after - before) / kEdits);
    std::printf("time per edit (copy, diff, replace): %.3f ms\n", elapsed / kEdits);
    // For comparison: 1 MiB times 10,000 steps prints 10000.0 MiB.
    std::printf("a whole-text copy per step would keep: %.1f MiB\n", double(kSize) * kEdits / (1 << 20));
    return 0;
}
