// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/LinkRouter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Kind = LinkAction::Kind;

// A document at <root>/docs/readme.md with neighbours of every kind.
class LinkRouterTest : public ::testing::Test {
protected:
    // Builds a temporary tree under test; docs/tool and docs/script.md then gain the owner's
    // execute bit.
    LinkRouterTest() {
        for (const char* name : {"docs/readme.md", "docs/notes.md", "docs/picture.png", "PARENT.MD", "docs/My File.md",
                                 "docs/a#b.md", "docs/run.sh", "docs/app.desktop", "docs/Thing.AppImage", "docs/tool",
                                 "docs/script.md", "docs/sub/inner.md"}) {
            tree.write(name, "text\n");
        }
        for (const char* name : {"docs/tool", "docs/script.md"}) {
            fs::permissions(tree.path() / name, fs::perms::owner_exec, fs::perm_options::add);
        }
        // Known by their content alone: no extension, no execute bit.
        tree.write("docs/launcher", "[Desktop Entry]\nType=Application\nName=Launcher\nExec=/bin/true\n");
        tree.write("docs/install", "#!/bin/sh\necho installing\n");
        tree.write("docs/shell", "#! /usr/bin/env bash\nset -e\n");
        // The length of 16 is given explicitly because the literal holds zero bytes, which a
        // string built from a plain char pointer would stop at.
        tree.write("docs/program", std::string("\x7f"
                                               "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                               16));
        // Plain text with no extension and no execute bit, a control for the content checks.
        tree.write("docs/LICENSE", "Permission is hereby granted, free of charge, to any person\n");
    }

    [[nodiscard]] fs::path at(const std::string& relative) const { return tree.path() / relative; }
    [[nodiscard]] fs::path document() const { return at("docs/readme.md"); }

    // The router is default-built, so it probes the real files in tree.
    test::TemporaryDirectory tree;
    LinkRouter router;
};

struct LocalCase {
    const char* link;
    Kind kind;
    // An empty target stands for an empty path in the expected action.
    const char* target;  // below the tree's root; empty for none
};

TEST_F(LinkRouterTest, RoutesLinksOfADocument) {
    // A missing name without extension is retried with .md and otherwise kept as written; a name
    // ending in .md, matched regardless of case, opens as a document even when missing; query and
    // fragment are dropped, so a bare fragment names the document itself; malformed or zero
    // percent escapes and an empty link are ignored.
    const std::vector<LocalCase> cases = {
        {"notes.md", Kind::openDocument, "docs/notes.md"},
        {"notes", Kind::openDocument, "docs/notes.md"},  // tried again with ".md"
        {"missing", Kind::openInDefaultApplication, "docs/missing"},
        {"missing.md", Kind::openDocument, "docs/missing.md"},
        {"picture.png", Kind::openInDefaultApplication, "docs/picture.png"},
        {"../PARENT.MD", Kind::openDocument, "PARENT.MD"},
        {"./sub/../notes.md", Kind::openDocument, "docs/notes.md"},
        {"sub", Kind::openInDefaultApplication, "docs/sub"},  // an existing folder is not retried
        {"sub/inner.md", Kind::openDocument, "docs/sub/inner.md"},
        {"My%20File.md", Kind::openDocument, "docs/My File.md"},
        {"My File.md", Kind::openDocument, "docs/My File.md"},
        {"a%23b.md", Kind::openDocument, "docs/a#b.md"},
        {"notes.md#part", Kind::openDocument, "docs/notes.md"},
        {"notes.md?line=3", Kind::openDocument, "docs/notes.md"},
        {"notes?x#y", Kind::openDocument, "docs/notes.md"},
        {"#part", Kind::openDocument, "docs/readme.md"},  // the document itself
        {"?query", Kind::openDocument, "docs/readme.md"},
        {"script.md", Kind::openDocument, "docs/script.md"},  // read as text, never run
        {"run.sh", Kind::revealInFileManager, "docs/run.sh"},
        {"app.desktop", Kind::revealInFileManager, "docs/app.desktop"},
        {"Thing.AppImage", Kind::revealInFileManager, "docs/Thing.AppImage"},
        {"tool", Kind::revealInFileManager, "docs/tool"},  // execute bit
        {"launcher", Kind::revealInFileManager, "docs/launcher"},
        {"install", Kind::revealInFileManager, "docs/install"},
        {"shell", Kind::revealInFileManager, "docs/shell"},
        {"program", Kind::revealInFileManager, "docs/program"},
        {"LICENSE", Kind::openInDefaultApplication, "docs/LICENSE"},
        {"a%2", Kind::ignore, ""},
        {"a%zz.md", Kind::ignore, ""},
        {"a%00.md", Kind::ignore, ""},
        {"", Kind::ignore, ""},
    };
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.link);
        const LinkAction action = router.route(c.link, document());
        EXPECT_EQ(action.kind, c.kind);
        // The target's first character tells an empty target from a real one.
        EXPECT_EQ(action.file, *c.target ? at(c.target) : fs::path());
        // Local targets never carry a URI.
        EXPECT_EQ(action.uri, "");
    }
}

TEST_F(LinkRouterTest, RoutesAbsolutePathsAndFileUrls) {
    const std::string root = tree.path().string();
    // Absolute paths and file URLs resolve the same way as relative links: percent escapes are
    // decoded, the scheme's case is ignored, the host localhost is accepted and the .md retry
    // still applies.
    EXPECT_EQ(router.route(root + "/docs/notes.md", document()),
              (LinkAction{.kind = Kind::openDocument, .file = at("docs/notes.md")}));
    EXPECT_EQ(router.route("file://" + root + "/docs/My%20File.md", document()),
              (LinkAction{.kind = Kind::openDocument, .file = at("docs/My File.md")}));
    EXPECT_EQ(router.route("FILE://localhost" + root + "/docs/notes", document()),
              (LinkAction{.kind = Kind::openDocument, .file = at("docs/notes.md")}));
    // A file URL on another host, or with a relative path, names no local file.
    EXPECT_EQ(router.route("file://server" + root + "/docs/notes.md", document()).kind, Kind::ignore);
    EXPECT_EQ(router.route("//server/share/notes.md", document()).kind, Kind::ignore);
    EXPECT_EQ(router.route("file:notes.md", document()).kind, Kind::ignore);
    EXPECT_EQ(router.route("file:", document()).kind, Kind::ignore);
}

TEST_F(LinkRouterTest, HandsWebMailAndPhoneLinksToTheSystemAndIgnoresOtherSchemes) {
    // Only the scheme is lower-cased; the rest of the link is handed on exactly as written.
    const std::vector<std::pair<std::string, std::string>> external = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {"HTTPS://Example.com/", "https://Example.com/"},
        {"http://example.com", "http://example.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"tel:+1-555-0100", "tel:+1-555-0100"},
    };
    for (const auto& [link, uri] : external) {
        SCOPED_TRACE(link);
        EXPECT_EQ(router.route(link, document()), (LinkAction{.kind = Kind::openExternal, .uri = uri}));
        // External links route the same with or without a document.
        EXPECT_EQ(router.route(link, std::nullopt), (LinkAction{.kind = Kind::openExternal, .uri = uri}));
    }
    // Other schemes in any case, and web links holding a space or a line break, are ignored.
    for (const char* link :
         {"ftp://example.com/x.md", "javascript:alert(1)", "JavaScript:alert(1)", "data:text/html,<b>x</b>",
          "quillmere-reader://bundle/notes.md", "smb://server/x", "https://exa mple.com", "https://example.com/\n"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(router.route(link, document()).kind, Kind::ignore);
    }
}

TEST_F(LinkRouterTest, RelativeLinksOfAnUntitledDocumentDoNothing) {
    // Without a document there is nothing to resolve against, so relative links, fragments,
    // absolute paths and network paths are all ignored.
    for (const char* link : {"notes.md", "#part", "../PARENT.MD", "/etc/hostname", "//localhost/etc/x.md"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(router.route(link, std::nullopt).kind, Kind::ignore);
    }
    // Only a file URL with an absolute path still opens without a document.
    EXPECT_EQ(router.route("file://" + at("docs/notes.md").string(), std::nullopt),
              (LinkAction{.kind = Kind::openDocument, .file = at("docs/notes.md")}));
}

TEST(LinkRouter, AsksTheProbeAndRetriesOnlyAMissingNameWithoutExtension) {
    std::vector<fs::path> probed;
    // The probe records every path the router asks about and answers from a fixed set of paths.
    const LinkRouter router([&](const fs::path& path) {
        probed.push_back(path);
        if (path == "/d/present" || path == "/d/present.md" || path == "/d/gone.md") {
            return LinkRouter::FileInfo{.exists = true};
        }
        if (path == "/d/bin") return LinkRouter::FileInfo{.exists = true, .isDirectory = true, .isExecutable = true};
        return LinkRouter::FileInfo{};
    });
    const fs::path document = "/d/doc.md";

    // An existing name is probed once and not retried; lacking .md, it goes to the default
    // application.
    EXPECT_EQ(router.route("present", document),
              (LinkAction{.kind = Kind::openInDefaultApplication, .file = "/d/present"}));
    EXPECT_EQ(probed, (std::vector<fs::path>{"/d/present"}));

    probed.clear();
    EXPECT_EQ(router.route("gone", document), (LinkAction{.kind = Kind::openDocument, .file = "/d/gone.md"}));
    // A missing name is probed as written and then with .md, which exists here.
    EXPECT_EQ(probed, (std::vector<fs::path>{"/d/gone", "/d/gone.md"}));

    // A folder's search permission does not make it a program.
    EXPECT_EQ(router.route("bin", document), (LinkAction{.kind = Kind::openInDefaultApplication, .file = "/d/bin"}));
}

}  // namespace
}  // namespace quillmere
