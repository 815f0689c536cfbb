// SPDX-License-Identifier: GPL-3.0-or-later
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

// Markdown of about `bytes` bytes: sections with headings, paragraphs, lists, tasks, a table, code
// and a quote, numbered so that no two are alike.
inline std::string makeMixedDocument(std::size_t bytes) {
    std::string text = "# A long notebook\n\n";
    for (int section = 1; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Section " + n + "\n\n";
        text += "The harbour log for day " + n +
                " records the *tide*, the **wind** and the crew on watch. Each entry is written "
                "in plain words, with `inline code` for readings and a [link](https://example.org/" +
                n +
                ") to the chart of the day. The weather held until the evening, when a squall "
                "came in from the west and the boats were brought in early.\n\n";
        text += "- [ ] Check the mooring lines of berth " + n + "\n- [x] Sweep the deck\n  - nested note " + n +
                "\n- Write up the log\n\n";
        text += "| Day | High water | Low water |\n|:----|:---:|---:|\n| " + n + " | 06:12 | 12:31 |\n| " + n +
                "b | 06:58 | 13:17 |\n\n";
        text += "```\nreading " + n + " = depth(high) - depth(low)\n```\n\n";
        text += "> A quiet line quoted from the logbook, number " + n + ".\n\n";
    }
    return text;
}
