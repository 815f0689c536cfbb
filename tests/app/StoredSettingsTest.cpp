// SPDX-License-Identifier: GPL-3.0-or-later
// Stored sizes and widths out of range, in a real document window: the editor and the reader use
// the same clamped values, and the stored values stay as they are.
#include "app/QuillmereDocumentController.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"
#include "view/SourceEditor.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace quillmere;
using namespace std::chrono_literals;
using nlohmann::json;
using test::spinFor;
using test::spinUntil;

namespace {

// Each test opens real documents through the controller; TearDown closes them and removes the two
// stored keys so the values do not reach other tests.
class StoredSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { QUILLMERE_REQUIRE_DISPLAY(); }

    void TearDown() override {
        // The list is copied first, so the loop does not walk the controller's own list while
        // documents close.
        for (auto& document : std::vector(controller.documents())) document->close();
        platform::MainQueue::drain();
        // Draining the main queue and spinning a moment lets closing documents finish before the
        // keys are removed.
        spinFor(100ms);
        for (const auto key : {Settings::kFontSize, Settings::kReadingWidth}) defaults.remove(key);
    }

    DocumentView& openView(const std::filesystem::path& path) {
        std::shared_ptr<platform::Document> opened;
        // The completion stores the opened document; the spin waits for it, since opening finishes
        // later.
        controller.openDocument(path, true, [&](auto document, bool, auto) { opened = document; });
        EXPECT_TRUE(spinUntil([&] { return opened != nullptr; }));
        auto& window = *opened->windowControllers().front()->window();
        auto* content = window.page().get_first_child();
        // The view is the first child of the page's first child; a different layout leaves it null
        // and fails the check.
        auto* view = content ? dynamic_cast<DocumentView*>(content->get_first_child()) : nullptr;
        EXPECT_NE(view, nullptr);
        return *view;
    }

    test::TemporaryDirectory folder;
    QuillmereDocumentController controller;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
};

TEST_F(StoredSettingsTest, TheEditorAndTheReaderClampStoredSizesAlike) {
    auto& view = openView(folder.write("notes.md", "# Notes\n\nSome text.\n"));
    // The reader appears later than the editor, and its payload is read in every case, so both are
    // awaited first.
    ASSERT_TRUE(spinUntil(
        [&] { return view.readingView().reader() && view.readingView().reader()->coordinator().payload(); }, 20s));
    const auto& coordinator = view.readingView().reader()->coordinator();

    // Each case gives the stored JSON values and the size and width both editor and reader must
    // use: 1000 and 123 clamp to the largest size and narrowest width, while 0 stays 0 and 18/860
    // stay as stored.
    const struct {
        json fontSize;
        json readingWidth;
        double size;
        double width;
    } cases[] = {
        {1000, 123, Settings::kLargestUsableFontSize, Settings::kNarrowestUsableWidth},
        {2, 99999, Settings::kSmallestUsableFontSize, Settings::kWidestUsableWidth},
        {20, 0, 20, 0},
        {18, 860, 18, 860},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.fontSize.dump() + " / " + entry.readingWidth.dump());
        defaults.set(Settings::kFontSize, entry.fontSize);
        defaults.set(Settings::kReadingWidth, entry.readingWidth);
        // A short spin lets the change reach the editor and the reader before they are read.
        spinFor(50ms);
        EXPECT_EQ(view.editor().fontSize(), entry.size);
        EXPECT_EQ(view.editor().readingWidth(), entry.width);
        ASSERT_TRUE(coordinator.payload());
        EXPECT_EQ(coordinator.payload()->fontSize, entry.size);
        EXPECT_EQ(coordinator.payload()->width, entry.width);
        // Only the values in use are clamped; the stored JSON must match what was written.
        EXPECT_EQ(defaults.value(Settings::kFontSize), entry.fontSize) << "the stored value stays";
        EXPECT_EQ(defaults.value(Settings::kReadingWidth), entry.readingWidth);
    }
}

}  // namespace
