// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/DocumentTitleMenuButton.h"

#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "support/FakeFileManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using quillmere::DocumentTitleMenuButton;
using quillmere::platform::Workspace;
using namespace std::chrono_literals;

namespace {

using Item = DocumentTitleMenuButton::PathItem;

// Each case gives a file and the folder items expected for it, nearest folder first, each item a
// name and a path. The file's own name never appears, and an absolute path always ends with "/" as
// its own item. For "/Volumes/Work/notes/plan.md" that gives notes, Work, Volumes, then "/". A
// file directly under the root yields only "/". Spaces and non-ASCII names pass through unchanged.
// No file gives no list at all, which is not the same as an empty one.
TEST(DocumentTitlePath, FoldersFromTheNearestToTheRoot) {
    struct Case {
        std::optional<std::filesystem::path> file;
        std::optional<std::vector<Item>> expected;
    };
    const Case cases[] = {
        {"/Volumes/Work/notes/plan.md",
         std::vector<Item>{
             {"notes", "/Volumes/Work/notes"}, {"Work", "/Volumes/Work"}, {"Volumes", "/Volumes"}, {"/", "/"}}},
        {"/plan.md", std::vector<Item>{{"/", "/"}}},
        {"/home/a b/ünï.md", std::vector<Item>{{"a b", "/home/a b"}, {"home", "/home"}, {"/", "/"}}},
        // A relative path ends where it ends, without a root.
        {"notes/plan.md", std::vector<Item>{{"notes", "notes"}}},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The streamed file, or "(none)", names the case that failed.
        EXPECT_EQ(DocumentTitleMenuButton::pathHierarchy(c.file), c.expected) << c.file.value_or("(none)");
    }
}

// The items of a menu model, a section at a time: label and action of each.
std::vector<std::vector<std::pair<std::string, std::string>>> itemsOf(const Glib::RefPtr<Gio::MenuModel>& menu) {
    // Each top-level item is read as a section link. An item without one still yields an entry, an
    // empty one, so section indices match the menu's.
    std::vector<std::vector<std::pair<std::string, std::string>>> sections;
    for (int s = 0; s < menu->get_n_items(); ++s) {
        auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
        std::vector<std::pair<std::string, std::string>> items;
        for (int i = 0; section && i < section->get_n_items(); ++i) {
            const auto label =
                section->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
            const auto action =
                section->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
            items.emplace_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get(),
                               Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get());
        }
        // Pushed even when empty, so a missing section shows up as an empty entry rather than
        // shifting the rest.
        sections.push_back(items);
    }
    return sections;
}

// The fixture swaps the workspace launcher for one that records each URI in launched and completes
// at once with nullopt. Every launch a test triggers can then be checked without opening anything.
class TitleButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        Workspace::setLauncherForTesting([this](const std::string& uri, Workspace::Completion done) {
            launched.push_back(uri);
            done(std::nullopt);
        });
        // After set_child the window owns the button; button is a non-owning pointer that stays
        // valid until TearDown closes the window.
        button = Gtk::make_managed<DocumentTitleMenuButton>();
        window.set_child(*button);
        window.present();
        // Lets the window map and lay out before a test queries sizes or pops up a menu.
        quillmere::test::spinFor(50ms);
    }
    void TearDown() override {
        // An empty launcher is put back before the window closes, so no later test reaches this
        // fixture's launched vector.
        Workspace::setLauncherForTesting({});
        window.close();
        quillmere::test::spinFor(20ms);
    }

    Gtk::Window window;
    DocumentTitleMenuButton* button = nullptr;
    std::vector<std::string> launched;
};

// The arguments are the title, the edited flag, the file and a null fourth argument. Without a
// file the title is a plain label: the button widget is detached, the menu model has no sections,
// and popupMenu creates no menu. With the edited flag set, the mark is the label's next sibling in
// the same row and is visible.
TEST_F(TitleButtonTest, WithoutAFileAPlainLabelWithTheEditedMark) {
    button->update("New Tab", false, std::nullopt, nullptr);
    EXPECT_FALSE(button->isButton());
    EXPECT_EQ(button->button().get_parent(), nullptr) << "no button, tooltip or hover";
    EXPECT_EQ(button->titleLabel().get_text(), "New Tab");
    EXPECT_TRUE(itemsOf(button->makeMenu()).empty());
    button->popupMenu(5, 5);
    EXPECT_EQ(button->menu(), nullptr);

    button->update("New Tab", true, std::nullopt, nullptr);
    EXPECT_TRUE(button->isEdited());
    auto* row = button->titleLabel().get_parent();
    ASSERT_NE(row, nullptr);
    auto* edited = button->titleLabel().get_next_sibling();
    ASSERT_NE(edited, nullptr);
    EXPECT_TRUE(edited->get_visible());
}

// A file turns the title into a button of height kHeight with a tooltip. Its menu has three
// sections: document commands, location commands, and one item per folder, nearest first, all on
// the same open-folder action.
TEST_F(TitleButtonTest, WithAFileAButtonWithTooltipMenuAndFolders) {
    button->update("plan.md", false, std::filesystem::path("/srv/my_work/plan.md"), nullptr);
    EXPECT_TRUE(button->isButton());
    EXPECT_EQ(button->button().get_parent(), button);
    EXPECT_EQ(button->button().get_tooltip_text(), "Document Title \u2014 Click to rename or move");
    EXPECT_EQ(button->get_height(), DocumentTitleMenuButton::kHeight);

    const std::vector<std::vector<std::pair<std::string, std::string>>> expected{
        {{"Rename or Move...", "title.rename"},
         {"Duplicate Document", "title.duplicate"},
         {"Save As...", "title.save-as"}},
        {{"Show in File Manager", "title.show-in-file-manager"}, {"Copy Full Path", "title.copy-path"}},
        // Underscores are doubled so they show rather than mark a mnemonic.
        {{"my__work", "title.open-folder"}, {"srv", "title.open-folder"}, {"/", "title.open-folder"}},
    };
    // Folder names pass through label escaping: "my_work" becomes "my__work".
    EXPECT_EQ(itemsOf(button->makeMenu()), expected);

    // While the menu is open the button's tooltip is switched off. It comes back only after
    // popdown is processed, hence the wait of up to 2 s.
    button->popupMenu(10, 10);
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_TRUE(button->menu()->get_visible());
    EXPECT_FALSE(button->button().get_has_tooltip()) << "no tooltip over the open menu";
    button->menu()->popdown();
    EXPECT_TRUE(quillmere::test::spinUntil([&] { return button->button().get_has_tooltip(); }, 2s));
    EXPECT_EQ(button->button().get_tooltip_text(), "Document Title \u2014 Click to rename or move");

    // Back to untitled: the plain label again.
    button->update("New Tab", false, std::nullopt, nullptr);
    EXPECT_FALSE(button->isButton());
}

TEST_F(TitleButtonTest, FolderItemsOpenTheFolder) {
    button->update("ünï.md", false, std::filesystem::path("/tmp/a b/ünï.md"), nullptr);
    button->activate_action("title.open-folder", Glib::Variant<std::string>::create("/tmp/a b"));
    button->activate_action("title.open-folder", Glib::Variant<std::string>::create("/"));
    quillmere::test::spinFor(20ms);
    EXPECT_EQ(launched, (std::vector<std::string>{"file:///tmp/a%20b", "file:///"}));
}

// The file is written into a real directory, so the path exists. The clipboard is read
// asynchronously, and the copied text must be the plain filesystem path: "ü" and "ï" appear as
// characters, not as escapes.
TEST_F(TitleButtonTest, CopyFullPathPutsThePlainPath) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("a b/ünï.md", "x");
    button->update("ünï.md", false, file, nullptr);
    button->activate_action("title.copy-path");
    std::optional<std::string> copied;
    bool read = false;
    quillmere::platform::Pasteboard::string([&](std::optional<std::string> text) {
        copied = std::move(text);
        read = true;
    });
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return read; }));
    EXPECT_EQ(copied, file.string());
    EXPECT_NE(copied->find("a b/\u00FCn\u00EF.md"), std::string::npos);
}

// The fake file manager must first own its name on the session bus. Without a bus the wait fails
// and the message says so.
TEST_F(TitleButtonTest, ShowInFileManagerAsksTheFileManagerForTheFile) {
    quillmere::test::FakeFileManager manager;
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return manager.owned; }, 2s)) << "no session bus";
    button->update("ünï.md", false, std::filesystem::path("/tmp/a b/ünï.md"), nullptr);
    button->activate_action("title.show-in-file-manager");
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return !manager.shown.empty(); }, 3s));
    // The file manager gets a URI whose UTF-8 bytes are percent-encoded: "ü" becomes "%C3%BC" and
    // "ï" becomes "%C3%AF".
    EXPECT_EQ(manager.shown, std::vector<std::string>{"file:///tmp/a%20b/%C3%BCn%C3%AF.md"});
    // When the file manager answers, the launcher is never used to open the folder instead.
    EXPECT_TRUE(launched.empty()) << "the file manager answered; no folder was opened";
}

// The button's motion controller is found among its controllers, and its enter and leave signals
// are emitted directly, with no real pointer. isHovering flips at once, while hoverProgress
// animates from 0 toward 1 and back, so those checks wait.
TEST_F(TitleButtonTest, HoverSlidesTheChevronInAndBack) {
    button->update("plan.md", false, std::filesystem::path("/srv/plan.md"), nullptr);
    EXPECT_EQ(button->hoverProgress(), 0);
    // The pointer's way in and out, as the motion controller reports it.
    auto controllers = button->button().observe_controllers();
    Glib::RefPtr<Gtk::EventControllerMotion> motion;
    for (guint i = 0; i < controllers->get_n_items(); ++i) {
        if (auto candidate = std::dynamic_pointer_cast<Gtk::EventControllerMotion>(controllers->get_object(i)))
            motion = candidate;
    }
    ASSERT_TRUE(motion);
    g_signal_emit_by_name(motion->gobj(), "enter", 5.0, 5.0);
    EXPECT_TRUE(button->isHovering());
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return button->hoverProgress() > 0.99; }, 2s));
    g_signal_emit_by_name(motion->gobj(), "leave");
    EXPECT_FALSE(button->isHovering());
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return button->hoverProgress() < 0.01; }, 2s));
}

}  // namespace
