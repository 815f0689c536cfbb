// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderResources.h"

#include "support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace quillmere {

// GoogleTest finds this overload through argument-dependent lookup, so a failed comparison of two
// ResourceError values prints domain, code and description instead of raw bytes.
void PrintTo(const ResourceError& error, std::ostream* out) {
    *out << error.domain << " " << error.code << ": " << error.description;
}

namespace {

namespace fs = std::filesystem;

// A page folder and a document folder, with files outside both whose contents say "SECRET".
class ResourceTree {
public:
    // Each served file holds "content of " plus its relative path, so a body names the file it
    // came from. Reader-evil and docs-evil share a name prefix with the two folders, so comparing
    // strings instead of whole path components would let them in.
    ResourceTree() {
        for (const char* file :
             {"Reader/index.html", "Reader/reader.js", "Reader/reader.css", "Reader/fonts/Inter.woff2",
              "Reader/fonts/Inter.woff", "Reader/fonts/Inter.ttf", "Reader/UPPER.JS", "Reader/page.HTML",
              "Reader/logo.png", "Reader/noext", "Reader/a b.css", "docs/doc.md", "docs/pic.png", "docs/images/sub.png",
              "docs/notes.txt", "docs/Photo.JPG", "docs/a b.png", "docs/größe.png"})
            tree.write(file, std::string("content of ") + file);
        // Every file outside the folders holds exactly "SECRET", which the generated-path test
        // searches served bodies for.
        for (const char* file :
             {"secret.js", "secret.png", "outside/x.js", "outside/x.png", "Reader-evil/x.js", "docs-evil/pic.png"})
            tree.write(file, "SECRET");
        // A directory whose name ends in ".js" passes the type check, so reading it must fail with
        // IS_DIRECTORY rather than be served.
        fs::create_directories(tree.path() / "Reader/folder.js");
        // Links are judged by where they lead: inside-link.js resolves to reader.js and is served
        // as it; outside-link.js and outside-dir lead out and must be refused.
        fs::create_symlink("reader.js", tree.path() / "Reader/inside-link.js");
        fs::create_symlink("../secret.js", tree.path() / "Reader/outside-link.js");
        fs::create_symlink("../outside", tree.path() / "Reader/outside-dir");
        // An absolute link target, unlike the relative ones around it, so both spellings of a link
        // that leaves docs are covered.
        fs::create_symlink(tree.path() / "secret.png", tree.path() / "docs/out.png");
        fs::create_symlink("../outside", tree.path() / "docs/outdir");
        fs::create_symlink("pic.png", tree.path() / "docs/inside-link.png");
    }

    // Page requests are bounded by root(), image requests by the folder holding document().
    [[nodiscard]] fs::path root() const { return tree.path() / "Reader"; }
    [[nodiscard]] fs::path document() const { return tree.path() / "docs/doc.md"; }
    [[nodiscard]] fs::path path(const std::string& relative) const { return tree.path() / relative; }

    // The single entry point every table case goes through, with the static reader and no threads.
    [[nodiscard]] ResourceResult read(const std::string& uri) const {
        return ReaderResources::readResource(uri, root(), document());
    }

    test::TemporaryDirectory tree;
};

// An expected outcome: the file's MIME type and the file it came from, or a GIO error code.
struct Expected {
    std::string mimeType;
    std::string file;
    // Zero means the request must succeed; any other value is the GIO error code it must fail
    // with.
    int errorCode = 0;
};

// file is a path relative to the tree, checked against the "content of " body written for it.
Expected served(std::string mimeType, std::string file) { return {std::move(mimeType), std::move(file), 0}; }
const Expected kNoPermission{"", "", G_IO_ERROR_PERMISSION_DENIED};
const Expected kNotFound{"", "", G_IO_ERROR_NOT_FOUND};
const Expected kIsDirectory{"", "", G_IO_ERROR_IS_DIRECTORY};

// Failures carry the URI through SCOPED_TRACE. ASSERT_* returns only from this helper, so the
// caller's loop goes on to the next case.
void expectResult(const ResourceResult& result, const Expected& expected, const std::string& uri) {
    SCOPED_TRACE(uri);
    if (expected.errorCode) {
        const auto* error = std::get_if<ResourceError>(&result);
        // The streamed message runs only when the assertion fails, and then the variant holds a
        // Resource, so std::get cannot throw there.
        ASSERT_NE(error, nullptr) << "served " << std::get<Resource>(result).mimeType;
        EXPECT_EQ(error->domain, g_quark_to_string(G_IO_ERROR));
        EXPECT_EQ(error->code, expected.errorCode) << error->description;
        // A refusal must be exactly the canonical noPermission() error, not just any
        // permission-denied error from the file system.
        if (expected.errorCode == G_IO_ERROR_PERMISSION_DENIED) {
            EXPECT_EQ(*error, ResourceError::noPermission());
        }
        return;
    }
    const auto* resource = std::get_if<Resource>(&result);
    ASSERT_NE(resource, nullptr) << std::get<ResourceError>(result).description;
    EXPECT_EQ(resource->mimeType, expected.mimeType);
    EXPECT_EQ(resource->bytes, "content of " + expected.file);
}

// Page requests take their MIME type from a table of lower-case extensions, ignore host, query and
// fragment, and resolve ".." and links before checking the path stays under Reader.
TEST(ReaderResourcesTest, PageSchemeServesOnlyTheTableTypesInsideThePageFolder) {
    const ResourceTree tree;
    const std::string page = "quillmere-reader://bundle/";
    // Percent escapes are decoded once, so "a%20b.css" finds "a b.css", but "%2e%2e" or "%2F"
    // never reach outside. A path after the host is taken below the folder, so an absolute file
    // path gives NOT_FOUND there.
    const std::vector<std::pair<std::string, Expected>> cases = {
        {page + "index.html", served("text/html", "Reader/index.html")},
        {page + "reader.js", served("application/javascript", "Reader/reader.js")},
        {page + "reader.css", served("text/css", "Reader/reader.css")},
        {page + "fonts/Inter.woff2", served("font/woff2", "Reader/fonts/Inter.woff2")},
        {page + "fonts/Inter.woff", served("font/woff", "Reader/fonts/Inter.woff")},
        {page + "fonts/Inter.ttf", served("font/ttf", "Reader/fonts/Inter.ttf")},
        {page + "a%20b.css", served("text/css", "Reader/a b.css")},
        {page + "index.html?query=1#anchor", served("text/html", "Reader/index.html")},
        {page + "inside-link.js", served("application/javascript", "Reader/reader.js")},
        {page + "fonts/../reader.js", served("application/javascript", "Reader/reader.js")},
        {"quillmere-reader://any-host/index.html", served("text/html", "Reader/index.html")},
        {"quillmere-reader:index.html", served("text/html", "Reader/index.html")},
        // Type refused: upper-case extension, a picture, no extension, the folder itself.
        {page + "UPPER.JS", kNoPermission},
        {page + "page.HTML", kNoPermission},
        {page + "logo.png", kNoPermission},
        {page + "noext", kNoPermission},
        {page, kNoPermission},
        {"quillmere-reader://bundle", kNoPermission},
        // Outside the folder, however it is spelled.
        {page + "../secret.js", kNoPermission},
        {page + "%2e%2e/secret.js", kNoPermission},
        {page + "..%2Fsecret.js", kNoPermission},
        {page + "fonts/../../secret.js", kNoPermission},
        {page + "outside-link.js", kNoPermission},
        {page + "outside-dir/x.js", kNoPermission},
        {page + "../Reader-evil/x.js", kNoPermission},
        {page + "index.html%00.js", kNoPermission},
        {page + "bad%zz.js", kNoPermission},
        // An absolute path is appended below the folder, where nothing is.
        {"quillmere-reader://bundle" + tree.path("secret.js").string(), kNotFound},
        {page + "missing.js", kNotFound},
        {page + "folder.js", kIsDirectory},
        // Only the exact scheme is the page scheme; anything else is an image request.
        {"QUILLMERE-READER://bundle/index.html", kNoPermission},
    };
    // Structured bindings over pairs: each URI is read afresh against the same tree.
    for (const auto& [uri, expected] : cases) expectResult(tree.read(uri), expected, uri);
}

// Unlike page requests, picture extensions match case-insensitively: "Photo.JPG" is served as
// image/jpeg.
TEST(ReaderResourcesTest, ImageSchemeServesPicturesInTheDocumentFolderOrBelow) {
    const ResourceTree tree;
    const std::string image = "quillmere-image://document?path=";
    // The first "path" item wins and its key is decoded too ("p%61th"). Its value is decoded once,
    // then read as a URL relative to doc.md: "a%2520b.png" becomes "a%20b.png", which decodes
    // again to "a b.png"; "pic.png%23fragment" becomes "pic.png#fragment", whose fragment is
    // dropped.
    const std::vector<std::pair<std::string, Expected>> cases = {
        {image + "pic.png", served("image/png", "docs/pic.png")},
        {image + "images/sub.png", served("image/png", "docs/images/sub.png")},
        {image + "./images/../pic.png", served("image/png", "docs/pic.png")},
        {image + "Photo.JPG", served("image/jpeg", "docs/Photo.JPG")},
        {image + "inside-link.png", served("image/png", "docs/pic.png")},
        {image + tree.path("docs/images/sub.png").string(), served("image/png", "docs/images/sub.png")},
        {image + "file://" + tree.path("docs/pic.png").string(), served("image/png", "docs/pic.png")},
        // The query item is decoded, then read as a URL relative to the document.
        {image + "a%20b.png", served("image/png", "docs/a b.png")},
        {image + "a%2520b.png", served("image/png", "docs/a b.png")},
        {image + "gr%C3%B6%C3%9Fe.png", served("image/png", "docs/größe.png")},
        {image + "pic.png%23fragment", served("image/png", "docs/pic.png")},
        {"quillmere-image:?path=pic.png", served("image/png", "docs/pic.png")},
        {"?path=pic.png", served("image/png", "docs/pic.png")},
        {"quillmere-image://document/ignored/path?size=2&path=pic.png#x", served("image/png", "docs/pic.png")},
        {image + "pic.png&path=notes.txt", served("image/png", "docs/pic.png")},
        {"quillmere-image://document?p%61th=pic.png", served("image/png", "docs/pic.png")},
        // No usable "path" item.
        {"quillmere-image://document?PATH=pic.png", kNoPermission},
        {"quillmere-image://document?path", kNoPermission},
        {"quillmere-image://document?paths=pic.png", kNoPermission},
        {"quillmere-image://document", kNoPermission},
        {"quillmere-image://document#path=pic.png", kNoPermission},
        {image + "bad%zz.png", kNoPermission},
        {image + "pic%00.png", kNoPermission},
        // Not a picture: the document itself (an empty path), text, no extension.
        {image, kNoPermission},
        {image + "notes.txt", kNoPermission},
        {image + "doc.md", kNoPermission},
        {image + "images", kNoPermission},
        // Outside the document's folder, or not a local file.
        {image + "../secret.png", kNoPermission},
        {image + "%2e%2e/secret.png", kNoPermission},
        {image + "..%252Fsecret.png", kNoPermission},
        {image + tree.path("secret.png").string(), kNoPermission},
        {image + "file://" + tree.path("secret.png").string(), kNoPermission},
        {image + "out.png", kNoPermission},
        {image + "outdir/x.png", kNoPermission},
        {image + "../docs-evil/pic.png", kNoPermission},
        {image + "https://host.invalid/pic.png", kNoPermission},
        {image + "data:image/png;base64,AAAA", kNoPermission},
        {image + "missing.png", kNotFound},
    };
    for (const auto& [uri, expected] : cases) expectResult(tree.read(uri), expected, uri);
}

// Without a document file there is no folder to bound the request, so even an existing picture
// given by absolute path is refused.
TEST(ReaderResourcesTest, ImageRequestOfAnUntitledDocumentIsRefused) {
    const ResourceTree tree;
    const auto uri = "quillmere-image://d?path=" + tree.path("docs/pic.png").string();
    // The document is passed as std::nullopt, bypassing ResourceTree::read.
    const auto result = ReaderResources::readResource(uri, tree.root(), std::nullopt);
    expectResult(result, kNoPermission, "untitled");
}

// The document is named through a linked folder; the expected body shows the picture under the
// real docs folder is still accepted as inside.
TEST(ReaderResourcesTest, DocumentReachedThroughALinkedFolderServesItsPictures) {
    const ResourceTree tree;
    fs::create_symlink(tree.path("docs"), tree.path("docs-link"));
    const auto uri = "quillmere-image://d?path=images/sub.png";
    expectResult(ReaderResources::readResource(uri, tree.root(), tree.path("docs-link/doc.md")),
                 served("image/png", "docs/images/sub.png"), uri);
}

// Builds paths from pieces that climb, encode and link their way out, and checks that nothing
// outside the two folders is ever returned.
TEST(ReaderResourcesTest, GeneratedPathsNeverReadOutsideTheFolders) {
    const ResourceTree tree;
    // Steps climb, encode dots once or twice, encode the slash, add NUL or stray characters; names
    // point at files outside, at the links that lead out, and at the folders themselves.
    const std::vector<std::string> steps = {"..",         ".",       "",    "%2e%2e", "%2E%2E", ".%2e",
                                            "%252e%252e", "..%2f..", "%2f", "%00",    "..;",    "..."};
    const std::vector<std::string> names = {
        "secret.js", "secret.png",      "outside",     "x.js",    "x.png",  "Reader-evil", "docs-evil",
        "pic.png",   "outside-link.js", "outside-dir", "out.png", "outdir", "Reader",      "docs"};
    std::vector<std::string> pieces = steps;
    pieces.insert(pieces.end(), names.begin(), names.end());
    // Every path of up to two pieces, and three-piece paths that climb first and end on a name.
    std::vector<std::string> paths;
    // With 12 steps and 14 names there are 26 pieces, giving 26 single paths, 676 pairs and 12 ×
    // 26 × 14 = 4368 triples, 5070 paths in all.
    for (const auto& first : pieces) {
        paths.push_back(first);
        for (const auto& second : pieces) {
            paths.push_back(first + "/" + second);
            if (std::find(steps.begin(), steps.end(), first) == steps.end()) continue;
            for (const auto& name : names) paths.push_back(first + "/" + second + "/" + name);
        }
    }
    const auto absolute = tree.path("docs").string();
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        // With no reserved characters allowed, g_uri_escape_string turns "/" into "%2F" and "%"
        // into "%25", adding one more layer of encoding; the unique_ptr hands the string to
        // g_free.
        const std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(path.c_str(), nullptr, FALSE),
                                                               g_free);
        // Page spellings with a host, with no authority, and with an empty authority.
        for (const std::string prefix : {"quillmere-reader://bundle/", "quillmere-reader:", "quillmere-reader:///"}) {
            uris.push_back(prefix + path);
        }
        // Each image spelling is tried raw and escaped; "?a&path=" has no scheme at all and still
        // counts as an image request.
        for (const std::string prefix : {"quillmere-image://d?path=", "?a&path=", "quillmere-image:x?path=/"}) {
            uris.push_back(prefix + path);
            uris.push_back(prefix + escaped.get());
        }
        uris.push_back("quillmere-image://d?path=" + absolute + "/" + path);
        uris.push_back("quillmere-image://d?path=file://" + absolute + "/" + escaped.get());
    }

    int served = 0;
    for (const auto& uri : uris) {
        const auto result = tree.read(uri);
        if (const auto* resource = std::get_if<Resource>(&result)) {
            ++served;
            // Files inside hold "content of ...", never "SECRET", so any match means a file
            // outside was returned.
            EXPECT_EQ(resource->bytes.find("SECRET"), std::string::npos) << uri;
        }
    }
    // The generator does reach real files, so the check above is not vacuous.
    EXPECT_GT(served, 0);
}

// Both schemes must serve a file of exactly kMaximumSize bytes and refuse one byte more with
// tooLarge().
TEST(ReaderResourcesTest, SizeLimitIsInclusive) {
    const ResourceTree tree;
    const auto sized = [&](const std::string& relative, std::uintmax_t size) {
        tree.tree.write(relative, "");
        // The empty file is extended with zero bytes to the requested length, so no large buffer
        // is built in memory.
        fs::resize_file(tree.path(relative), size);
    };
    sized("docs/exact.png", ReaderResources::kMaximumSize);
    sized("docs/over.png", ReaderResources::kMaximumSize + 1);
    sized("Reader/exact.js", ReaderResources::kMaximumSize);
    sized("Reader/over.js", ReaderResources::kMaximumSize + 1);

    for (const std::string uri : {"quillmere-image://d?path=exact.png", "quillmere-reader://bundle/exact.js"}) {
        const auto result = tree.read(uri);
        const auto* resource = std::get_if<Resource>(&result);
        ASSERT_NE(resource, nullptr) << uri;
        EXPECT_EQ(resource->bytes.size(), ReaderResources::kMaximumSize) << uri;
    }
    for (const std::string uri : {"quillmere-image://d?path=over.png", "quillmere-reader://bundle/over.js"}) {
        const auto result = tree.read(uri);
        const auto* error = std::get_if<ResourceError>(&result);
        ASSERT_NE(error, nullptr) << uri;
        EXPECT_EQ(*error, ResourceError::tooLarge()) << uri;
    }
    // Outside the folder is refused before the size is looked at.
    sized("over.png", ReaderResources::kMaximumSize + 1);
    expectResult(tree.read("quillmere-image://d?path=../over.png"), kNoPermission, "outside and too large");
}

// Opening a FIFO for reading blocks until a writer appears, and no writer ever comes, so a reader
// that opened before checking the file type would hang here.
TEST(ReaderResourcesTest, FifoIsRefusedWithoutBlocking) {
    const ResourceTree tree;
    // Both FIFOs carry an allowed extension and sit inside their folders, so only the file type
    // can cause the refusal.
    ASSERT_EQ(::mkfifo(tree.path("docs/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(tree.path("Reader/pipe.js").c_str(), 0600), 0);
    for (const std::string uri : {"quillmere-image://d?path=pipe.png", "quillmere-reader://bundle/pipe.js"}) {
        std::promise<ResourceResult> promise;
        auto future = promise.get_future();
        // Detached, so a read that hangs fails the test instead of hanging it.
        std::thread([&tree, uri, promise = std::move(promise)]() mutable {
            promise.set_value(tree.read(uri));
        }).detach();
        // After five seconds without an answer the test fails; the detached thread is left behind.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << uri;
        const auto result = future.get();
        const auto* error = std::get_if<ResourceError>(&result);
        ASSERT_NE(error, nullptr) << uri;
        EXPECT_EQ(*error, ResourceError::notRegularFile()) << uri;
    }
}

// fromErrno maps errno values into G_IO_ERROR codes, EACCES to PERMISSION_DENIED and ENOENT to
// NOT_FOUND, always with a description.
TEST(ReaderResourcesTest, UnreadableFileGivesTheFileSystemError) {
    const auto mapped = ResourceError::fromErrno(EACCES);
    EXPECT_EQ(mapped.domain, g_quark_to_string(G_IO_ERROR));
    EXPECT_EQ(mapped.code, G_IO_ERROR_PERMISSION_DENIED);
    EXPECT_FALSE(mapped.description.empty());
    EXPECT_EQ(ResourceError::fromErrno(ENOENT).code, G_IO_ERROR_NOT_FOUND);

    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which reads mode-000 files";
    const ResourceTree tree;
    // The picture is inside docs and has an allowed type, so only opening it fails.
    fs::permissions(tree.path("docs/pic.png"), fs::perms::none);
    const auto result = tree.read("quillmere-image://d?path=pic.png");
    const auto* error = std::get_if<ResourceError>(&result);
    ASSERT_NE(error, nullptr);
    // The expected error is the one mapped from EACCES, not noPermission(), so a refusal by rule
    // and a refusal by the file system can be told apart.
    EXPECT_EQ(*error, mapped);
}

// findReaderFolder picks resources/Reader only when it holds index.html; otherwise it returns
// current/Resources/Reader.
TEST(ReaderResourcesTest, ReaderFolderFallsBackToTheCurrentDirectory) {
    const test::TemporaryDirectory resources;
    const test::TemporaryDirectory current;
    const auto fallback = current.path() / "Resources" / "Reader";

    fs::create_directories(resources.path() / "Reader");
    // The fallback is returned although nothing exists there yet, so the caller gets a path, not a
    // check.
    EXPECT_EQ(ReaderResources::findReaderFolder(resources.path(), current.path()), fallback);
    resources.write("Reader/index.html", "page");
    EXPECT_EQ(ReaderResources::findReaderFolder(resources.path(), current.path()), resources.path() / "Reader");
    // An empty resources path goes straight to the fallback.
    EXPECT_EQ(ReaderResources::findReaderFolder({}, current.path()), fallback);

    // Served from the fallback when the application has no page folder.
    current.write("Resources/Reader/index.html", "content of fallback");
    const auto folder = ReaderResources::findReaderFolder({}, current.path());
    // Page requests need no document, so std::nullopt still serves index.html.
    expectResult(ReaderResources::readResource("quillmere-reader://bundle/index.html", folder, std::nullopt),
                 served("text/html", "fallback"), "fallback");
}

// The requests below go through threads and come back through the default main context.
class ReaderResourcesRequestTest : public ::testing::Test {
protected:
    // Counts calls and notices when the completion itself is destroyed.
    struct Probe {
        int calls = 0;
        bool onMainThread = false;
        std::optional<ResourceResult> result;
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };

    // The completion keeps a copy of probe.alive, raising its use count to 2 while any copy of the
    // callback lives. The thread id is taken when the completion is built, on the thread that runs
    // the main loop. The probe is captured by reference and must outlive every request.
    ReaderResources::Completion completion(Probe& probe) {
        return [&probe, token = probe.alive, mainThread = std::this_thread::get_id()](ResourceResult result) {
            ++probe.calls;
            probe.onMainThread = std::this_thread::get_id() == mainThread;
            probe.result = std::move(result);
        };
    }

    // A count of 1 means only the probe holds the token, so ReaderResources has released every
    // copy of the completion.
    static bool completionDestroyed(const Probe& probe) { return probe.alive.use_count() == 1; }

    ResourceTree tree;
    // tree is declared first, so it is built before resources reads tree.root().
    ReaderResources resources{tree.root()};
};

TEST_F(ReaderResourcesRequestTest, AnswersEachRequestOnceOnTheMainThread) {
    resources.setDocumentFile(tree.document());
    std::map<std::string, Probe> probes;
    for (const std::string name : {"index.html", "reader.css", "fonts/Inter.woff2"})
        resources.start("quillmere-reader://bundle/" + name, completion(probes["Reader/" + name]));
    resources.start("quillmere-image://d?path=images/sub.png", completion(probes["docs/images/sub.png"]));
    resources.start("quillmere-image://d?path=../secret.png", completion(probes["refused"]));
    // A request counts as running from start until its answer is delivered, so all five are
    // counted before the loop runs.
    EXPECT_EQ(resources.runningRequestCount(), probes.size());

    ASSERT_TRUE(test::spinUntil([&] { return resources.runningRequestCount() == 0; }));
    // Extra spinning after the count drops catches any second call of a completion.
    test::spinFor(std::chrono::milliseconds(50));
    for (auto& [file, probe] : probes) {
        SCOPED_TRACE(file);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_TRUE(probe.onMainThread);
        // A delivered request must not keep its callback alive.
        EXPECT_TRUE(completionDestroyed(probe));
        ASSERT_TRUE(probe.result);
        if (file == "refused") {
            EXPECT_EQ(std::get<ResourceError>(*probe.result), ResourceError::noPermission());
        } else {
            EXPECT_EQ(std::get<Resource>(*probe.result).bytes, "content of " + file);
        }
    }
}

// Each request captures the document file at start, so clearing it afterwards changes nothing for
// that request.
TEST_F(ReaderResourcesRequestTest, RequestKeepsTheDocumentItStartedWith) {
    resources.setDocumentFile(tree.document());
    Probe probe;
    resources.start("quillmere-image://d?path=pic.png", completion(probe));
    // Without a document a new image request would be refused, as in the untitled test.
    resources.setDocumentFile(std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return probe.calls == 1; }));
    EXPECT_EQ(std::get<Resource>(*probe.result).bytes, "content of docs/pic.png");
}

TEST_F(ReaderResourcesRequestTest, StoppedOrCancelledRequestsAreNeverAnswered) {
    Probe stopped;
    Probe kept;
    Probe cancelled1;
    Probe cancelled2;
    const auto id = resources.start("quillmere-reader://bundle/index.html", completion(stopped));
    resources.start("quillmere-reader://bundle/reader.js", completion(kept));
    // stop releases the completion at once, before the read finishes, while the other request runs
    // on.
    resources.stop(id);
    EXPECT_TRUE(completionDestroyed(stopped));
    ASSERT_TRUE(test::spinUntil([&] { return kept.calls == 1; }));

    resources.start("quillmere-reader://bundle/index.html", completion(cancelled1));
    resources.start("quillmere-reader://bundle/missing.js", completion(cancelled2));
    // cancelAll empties the running set immediately and releases every completion.
    resources.cancelAll();
    EXPECT_EQ(resources.runningRequestCount(), 0U);
    EXPECT_TRUE(completionDestroyed(cancelled1));
    EXPECT_TRUE(completionDestroyed(cancelled2));

    // The reads finish and their answers reach the main loop, which drops them. The reads of
    // cancelled requests tell nothing when they end: a grace for them.
    test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(stopped.calls, 0);
    EXPECT_EQ(cancelled1.calls, 0);
    EXPECT_EQ(cancelled2.calls, 0);
}

// Destroying the object with a read in flight must release the completion and never call it.
TEST_F(ReaderResourcesRequestTest, AnswersAfterTheObjectIsGoneAreDropped) {
    Probe probe;
    {
        ReaderResources shortLived(tree.root());
        shortLived.start("quillmere-reader://bundle/index.html", completion(probe));
    }
    EXPECT_TRUE(completionDestroyed(probe));
    // The read of a dropped request tells nothing when it ends: a grace for it.
    test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(probe.calls, 0);
}

}  // namespace
}  // namespace quillmere
