// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestSupport.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"

#include <gtest/gtest.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using quillmere::MarkdownReader;
using quillmere::ReadingView;
using quillmere::test::spinUntil;
using namespace std::chrono_literals;

bool rendered(MarkdownReader* reader) {
    return spinUntil([&] { return reader->coordinator().renderedCurrent(); }, 20s);
}

std::string heading(MarkdownReader& reader) {
    std::optional<std::string> result;
    reader.webView().callAsyncFunction("return document.querySelector('#reader h1')?.textContent ?? '';", {},
                                       [&](auto json, auto error) { result = json ? *json : error.value_or("?"); });
    if (!spinUntil([&] { return result.has_value(); }, 10s)) return "no answer";
    return *result;
}

// Tabs of one window: reading views as pages of a stack, one of them shown.
class TabPages final {
public:
    explicit TabPages(int count) {
        for (int index = 0; index < count; ++index) {
            views.push_back(std::make_unique<ReadingView>());
            views.back()->update("# Tab " + std::to_string(index) + "\n", std::nullopt);
            stack_.add(*views.back());
        }
        window_.set_default_size(800, 600);
        window_.set_child(stack_);
        window_.present();
    }
    ~TabPages() {
        window_.unset_child();
        for (auto& view : views) stack_.remove(*view);
    }
    TabPages(const TabPages&) = delete;
    TabPages& operator=(const TabPages&) = delete;

    void select(int index) { stack_.set_visible_child(*views.at(static_cast<std::size_t>(index))); }

    std::vector<std::unique_ptr<ReadingView>> views;

private:
    Gtk::Window window_;
    Gtk::Stack stack_;
};

}  // namespace

TEST(ReadingViewTabs, OnlyTheTabThatShowsMakesAPageAndATabPassedOverHandsItsPageOn) {
    QUILLMERE_REQUIRE_DISPLAY();
    MarkdownReader::discardPrepared();
    TabPages tabs(4);
    ASSERT_TRUE(spinUntil([&] { return tabs.views[0]->reader() != nullptr; })) << "the shown tab reads its document";
    auto* first = tabs.views[0]->reader();
    ASSERT_TRUE(rendered(first));
    EXPECT_EQ(heading(*first), "\"Tab 0\"");
    for (int index = 1; index < 4; ++index)
        EXPECT_EQ(tabs.views[static_cast<std::size_t>(index)]->reader(), nullptr)
            << "tab " << index << " makes no page";

    // Documents opened together are selected in turn: a tab passed over before its page had
    // anything to show hands the page to the next one.
    MarkdownReader::discardPrepared();
    tabs.select(1);
    ASSERT_TRUE(spinUntil([&] { return tabs.views[1]->reader() != nullptr; }));
    auto* passing = tabs.views[1]->reader();
    ASSERT_NE(passing, nullptr);
    tabs.select(2);
    EXPECT_EQ(tabs.views[1]->reader(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return tabs.views[2]->reader() != nullptr; }));
    EXPECT_EQ(tabs.views[2]->reader(), passing);
    ASSERT_TRUE(rendered(passing));
    EXPECT_EQ(heading(*passing), "\"Tab 2\"");

    // A tab that rendered keeps its page out of sight, and the first one still shows its own.
    tabs.select(0);
    EXPECT_EQ(tabs.views[0]->reader(), first);
    EXPECT_EQ(tabs.views[2]->reader(), passing);
    EXPECT_EQ(heading(*first), "\"Tab 0\"");
    MarkdownReader::discardPrepared();
}
