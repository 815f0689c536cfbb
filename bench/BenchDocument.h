#pragma once

#include <cstddef>
#include <string>

// A Markdown document of about `bytes` bytes, different for each seed: headings, emphasis, code,
// links, tasks, a table and a fenced block in every section.
inline std::string makeBenchDocument(std::size_t bytes, int seed) {
    std::string text = "# Notebook " + std::to_string(seed) + "\n\n";
    for (int section = 1; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Section " + n + "\n\nThe harbour log for day " + n +
                " records the *tide*, the **wind** and the crew on watch, with `readings` and a "
                "[link](https://example.org/" +
                n + ").\n\n- [ ] Check berth " + n +
                "\n- [x] Sweep the deck\n\n| Day | High | Low |\n|---|---|---|\n| " + n +
                " | 06:12 | 12:31 |\n\n```\nreading " + n + " = high - low\n```\n\n";
    }
    return text;
}
