// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderCoordinator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using nlohmann::json;

// Records what the coordinator asks of the page; replies only when the test says so.
class FakeBridge final : public ReaderCoordinator::Bridge {
public:
    // One recorded call: the parsed payload and the completion the coordinator passed. Previews
    // use the same shape.
    struct RenderCall {
        json payload;
        std::function<void(std::optional<std::string>)> done;
    };

    // The payload is parsed when it is recorded, so tests compare structured JSON; text that isn't
    // JSON throws here and fails the test.
    void callRender(std::string payloadJson, std::function<void(std::optional<std::string>)> done) override {
        renders.push_back({json::parse(payloadJson), std::move(done)});
    }
    void callPreview(std::string payloadJson, std::function<void(std::optional<std::string>)> done) override {
        previews.push_back({json::parse(payloadJson), std::move(done)});
    }
    // Edit completions take an applied flag as well as an optional error.
    void callEdit(std::string payloadJson, std::function<void(bool, std::optional<std::string>)> done) override {
        edits.push_back({json::parse(payloadJson), std::move(done)});
    }
    // Keeps the fallback's text and its completion, so each test decides when the fallback
    // finishes.
    void showRawSource(const std::string& source, std::function<void()> done) override {
        rawSources.push_back(source);
        rawDone.push_back(std::move(done));
    }
    void reload() override { ++reloads; }

    // The reply may start the next call, which grows `renders`; copy the callback first.
    void reply(std::size_t index, std::optional<std::string> error = std::nullopt) {
        auto done = renders.at(index).done;
        done(std::move(error));
    }
    // The defaults model a successful edit; applied=false without an error models a page that no
    // longer holds the base text.
    void replyEdit(std::size_t index, bool applied = true, std::optional<std::string> error = std::nullopt) {
        auto done = edits.at(index).done;
        done(applied, std::move(error));
    }
    void replyPreview(std::size_t index, std::optional<std::string> error = std::nullopt) {
        auto done = previews.at(index).done;
        done(std::move(error));
    }
    // Copies the completion for the same reason as reply().
    void finishRawSource(std::size_t index) {
        auto done = rawDone.at(index);
        done();
    }

    std::vector<RenderCall> renders;
    std::vector<RenderCall> previews;
    struct EditCall {
        json payload;
        std::function<void(bool, std::optional<std::string>)> done;
    };
    std::vector<EditCall> edits;
    std::vector<std::string> rawSources;
    std::vector<std::function<void()>> rawDone;
    int reloads = 0;
};

class ReaderCoordinatorTest : public ::testing::Test {
protected:
    // The log sink collects each error line. The bridge and the vectors are declared before the
    // coordinator, so they already exist when these lambdas and setBridge are used.
    ReaderCoordinatorTest() : coordinator(LinkRouter{}, [this](const std::string& line) { log.push_back(line); }) {
        coordinator.setBridge(&bridge);
        coordinator.setLinkHandler([this](const LinkAction& action) { links.push_back(action); });
    }

    // Shares the source, records it as the writer's baseline, and supplies a writer that applies
    // each TextChange to a copy and keeps the (before, after) pair. Inputs built without this
    // helper have no writer.
    ReaderCoordinator::Inputs inputs(std::string source) {
        ReaderCoordinator::Inputs result;
        result.source = quillmere::text::share(std::move(source));
        written = *result.source;
        result.onSourceChange = [this](const TextChange& change) {
            std::string after = written;
            text::apply(after, change);
            writes.emplace_back(written, after);
            written = std::move(after);
        };
        return result;
    }

    // Loads the page with `source` and completes the first render.
    void loadAndRender(const std::string& source) {
        // Every render assertion below counts from this first, already answered, call at index 0.
        coordinator.update(inputs(source));
        coordinator.pageDidLoad();
        ASSERT_EQ(bridge.renders.size(), 1u);
        bridge.reply(0);
    }

    FakeBridge bridge;
    std::vector<std::string> log;
    std::vector<LinkAction> links;
    std::vector<std::pair<std::string, std::string>> writes;
    // The text as the writer last had it.
    std::string written;
    // Declared last, so it is built after the fake bridge and the vectors its callbacks touch, and
    // destroyed before them.
    ReaderCoordinator coordinator;
};

// update() before pageDidLoad sends nothing. The file path turns into a file URI with the space
// percent-encoded, the numbers go as floating values, and editable goes as a JSON boolean, not a
// number.
TEST_F(ReaderCoordinatorTest, SendsTheNineKeysOnlyOnceThePageHasLoaded) {
    ReaderCoordinator::Inputs in = inputs("# Title");
    in.file = "/tmp/my notes/a.md";
    in.fontSize = 18;
    in.readingWidth = 0;
    in.bodyFont = "monospaced";
    in.headingFont = "instrumentSerif";
    in.dark = true;
    coordinator.update(in);
    EXPECT_TRUE(bridge.renders.empty());

    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.renders.size(), 1u);
    EXPECT_EQ(bridge.renders[0].payload, (json{{"source", "# Title"},
                                               {"version", 1},
                                               {"editable", true},
                                               {"identity", "file:///tmp/my%20notes/a.md"},
                                               {"fontSize", 18.0},
                                               {"width", 0.0},
                                               {"bodyFont", "monospaced"},
                                               {"headingFont", "instrumentSerif"},
                                               {"dark", true}}));
    EXPECT_TRUE(bridge.renders[0].payload["editable"].is_boolean());
    EXPECT_TRUE(coordinator.sending());
}

TEST_F(ReaderCoordinatorTest, UntitledReadOnlyPayload) {
    // No file and no writer: the identity is "untitled" and the page is not editable.
    ReaderCoordinator::Inputs in;
    in.source = text::share("text");
    coordinator.update(in);
    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.renders.size(), 1u);
    EXPECT_EQ(bridge.renders[0].payload["identity"], "untitled");
    EXPECT_EQ(bridge.renders[0].payload["editable"], false);
}

// Worked versions: "a" is 1, "b" is 2, "c" is 3. While render 0 is in flight nothing else goes,
// and after its reply only the latest state follows; "b" is never sent.
TEST_F(ReaderCoordinatorTest, OneCallInFlightAndOnlyTheLatestPayloadFollows) {
    coordinator.update(inputs("a"));
    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.renders.size(), 1u);

    coordinator.update(inputs("b"));
    ReaderCoordinator::Inputs latest = inputs("c");
    latest.fontSize = 20;
    coordinator.update(latest);
    EXPECT_EQ(bridge.renders.size(), 1u);

    bridge.reply(0);
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["source"], "c");
    EXPECT_EQ(bridge.renders[1].payload["version"], 3);
    EXPECT_EQ(bridge.renders[1].payload["fontSize"], 20.0);

    // Nothing is queued after the second reply, and the last submitted payload is the one holding
    // "c".
    bridge.reply(1);
    EXPECT_EQ(bridge.renders.size(), 2u);
    EXPECT_FALSE(coordinator.sending());
    ASSERT_TRUE(coordinator.lastSubmittedPayload());
    EXPECT_EQ(*coordinator.lastSubmittedPayload()->source, "c");
}

TEST_F(ReaderCoordinatorTest, AnUnchangedPayloadIsNotSentAgainAndSettingsKeepTheVersion) {
    loadAndRender("text");
    // Same text and settings as the rendered payload: neither update() nor an explicit render()
    // sends again.
    coordinator.update(inputs("text"));
    coordinator.render();
    EXPECT_EQ(bridge.renders.size(), 1u);

    // Only the font size changed, so the payload is resent but the version stays 1; the version
    // counts text changes only.
    ReaderCoordinator::Inputs larger = inputs("text");
    larger.fontSize = 22;
    coordinator.update(larger);
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["version"], 1);
    EXPECT_EQ(bridge.renders[1].payload["fontSize"], 22.0);
}

TEST_F(ReaderCoordinatorTest, NothingGoesWhileInactiveAndActivationSendsOnce) {
    loadAndRender("start");
    coordinator.setActive(false);
    // Worked versions: "start" is 1, then "s", "st" and "sta" make 2, 3 and 4; the dark-only
    // change keeps 4.
    for (const char* text : {"s", "st", "sta"}) coordinator.update(inputs(text));
    ReaderCoordinator::Inputs settings = inputs("sta");
    settings.dark = true;
    coordinator.update(settings);
    EXPECT_EQ(bridge.renders.size(), 1u);
    EXPECT_EQ(coordinator.payload()->version, 4);  // one for each changed text

    // Activation sends one render with everything gathered while inactive.
    coordinator.setActive(true);
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["source"], "sta");
    EXPECT_EQ(bridge.renders[1].payload["version"], 4);
    EXPECT_EQ(bridge.renders[1].payload["dark"], true);

    // Switching back and forth with nothing changed sends nothing more.
    bridge.reply(1);
    // After the reply, an inactive/active round trip with nothing changed sends no further call.
    coordinator.setActive(false);
    coordinator.setActive(true);
    EXPECT_EQ(bridge.renders.size(), 2u);
}

TEST_F(ReaderCoordinatorTest, AHiddenReaderRendersWhenShownOrWhenSomeoneWaitsForIt) {
    // While hidden, even a loaded page receives no render.
    coordinator.setShown(false);
    coordinator.update(inputs("behind"));
    coordinator.pageDidLoad();
    EXPECT_TRUE(bridge.renders.empty()) << "nothing goes while out of sight";

    // Find waits for the page to hold the text: it goes now, and the wait ends with the reply.
    int answered = 0;
    // whenRendered forces a render of the hidden reader, and its callback waits until the page
    // holds the current text.
    coordinator.whenRendered([&] { ++answered; });
    ASSERT_EQ(bridge.renders.size(), 1u);
    EXPECT_EQ(answered, 0);
    coordinator.update(inputs("behind, edited"));
    // The reply for "behind" arrives while "behind, edited" is pending: the waiter keeps waiting
    // and render 1 goes out.
    bridge.reply(0);
    EXPECT_EQ(answered, 0) << "the text changed meanwhile: its render follows first";
    ASSERT_EQ(bridge.renders.size(), 2u);
    bridge.reply(1);
    EXPECT_EQ(answered, 1);
    // The page already holds the current text, so the callback runs at once.
    coordinator.whenRendered([&] { ++answered; });
    EXPECT_EQ(answered, 2) << "the page holds it: at once";

    // Changes while hidden wait; showing delivers them once.
    coordinator.update(inputs("later"));
    EXPECT_EQ(bridge.renders.size(), 2u);
    coordinator.setShown(true);
    ASSERT_EQ(bridge.renders.size(), 3u);
    EXPECT_EQ(bridge.renders[2].payload["source"], "later");
    bridge.reply(2);

    // A page that fails does not keep a waiter waiting, nor retry for it.
    coordinator.setShown(false);
    coordinator.update(inputs("broken"));
    coordinator.whenRendered([&] { ++answered; });
    bridge.reply(3, "broken page");
    bridge.finishRawSource(0);
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(bridge.renders.size(), 4u);
}

TEST_F(ReaderCoordinatorTest, AFailedRenderShowsTheRawSourceLogsAndTriesAgainLater) {
    coordinator.update(inputs("first"));
    coordinator.pageDidLoad();
    coordinator.update(inputs("second"));  // arrives while the call is in flight
    // The failure arrives while "second" is pending, and the fallback shows "second", the newest
    // text, not the one that failed.
    bridge.reply(0, "quillmereRender is not a function");

    ASSERT_EQ(bridge.rawSources, std::vector<std::string>{"second"});
    // The error is logged only after the fallback has finished.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(coordinator.sending());  // until the fallback has finished

    // Finishing the fallback logs one prefixed line and clears the last submitted payload, so
    // nothing counts as rendered; the pending text then goes at once.
    bridge.finishRawSource(0);
    EXPECT_EQ(log, std::vector<std::string>{"Quillmere reader error: quillmereRender is not a function"});
    EXPECT_FALSE(coordinator.lastSubmittedPayload());
    // The change made meanwhile follows at once.
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["source"], "second");

    // A failure with nothing changed is retried by the next render request.
    bridge.reply(1, "still broken");
    bridge.finishRawSource(1);
    EXPECT_EQ(bridge.renders.size(), 2u);
    coordinator.update(inputs("second"));
    EXPECT_EQ(bridge.renders.size(), 3u);
}

TEST_F(ReaderCoordinatorTest, AfterTheWebProcessEndsThePageReloadsAndRendersAgain) {
    // Termination asks the bridge to reload and makes the coordinator not ready. Updates wait for
    // the next pageDidLoad, which resends the same text even though it is unchanged.
    loadAndRender("text");
    coordinator.webProcessTerminated();
    EXPECT_EQ(bridge.reloads, 1);
    EXPECT_FALSE(coordinator.ready());

    coordinator.update(inputs("text"));
    EXPECT_EQ(bridge.renders.size(), 1u);

    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["source"], "text");
}

TEST_F(ReaderCoordinatorTest, RepliesFromThePageBeforeTheReloadAreIgnored) {
    coordinator.update(inputs("text"));
    coordinator.pageDidLoad();
    // Render 0 was in flight at termination; sending() turns false straight away, and the new
    // page's load sends render 1.
    coordinator.webProcessTerminated();  // the first call is still in flight
    EXPECT_FALSE(coordinator.sending());
    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.renders.size(), 2u);

    // An error from the old page is dropped: no fallback, no log, and the new page's call is still
    // counted as in flight.
    bridge.reply(0, "the web process ended");
    EXPECT_TRUE(bridge.rawSources.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(coordinator.sending());

    bridge.reply(0);  // a late success of the old page changes nothing either
    EXPECT_FALSE(coordinator.lastSubmittedPayload());

    // Only the current page's reply ends sending and sets the last submitted payload.
    bridge.reply(1);
    EXPECT_FALSE(coordinator.sending());
    EXPECT_TRUE(coordinator.lastSubmittedPayload());
}

TEST_F(ReaderCoordinatorTest, NothingIsSentWithoutABridgeAndANewBridgeWaitsForItsPage) {
    loadAndRender("text");
    // With no bridge, updates are held; a new bridge waits for its own pageDidLoad and then gets
    // the latest text.
    coordinator.setBridge(nullptr);
    coordinator.update(inputs("changed"));
    EXPECT_EQ(bridge.renders.size(), 1u);

    FakeBridge next;
    coordinator.setBridge(&next);
    coordinator.update(inputs("changed again"));
    EXPECT_TRUE(next.renders.empty());
    coordinator.pageDidLoad();
    ASSERT_EQ(next.renders.size(), 1u);
    EXPECT_EQ(next.renders[0].payload["source"], "changed again");
    // next is a local destroyed at the end of the test while the fixture's coordinator lives on,
    // so it is detached first.
    coordinator.setBridge(nullptr);
}

TEST_F(ReaderCoordinatorTest, RepliesAfterTheCoordinatorIsGoneAreDropped) {
    FakeBridge page;
    // The log sink FAILs, so any logging after destruction fails the test; the late reply must
    // neither log nor start a fallback.
    auto owned = std::make_unique<ReaderCoordinator>(LinkRouter{}, [](const std::string&) { FAIL(); });
    owned->setBridge(&page);
    owned->update(inputs("text"));
    owned->pageDidLoad();
    ASSERT_EQ(page.renders.size(), 1u);
    owned.reset();
    page.reply(0, "late");
    EXPECT_TRUE(page.rawSources.empty());
}

// Over the preview threshold, in lines of 16 bytes with a two-byte character.
std::string longSource(std::size_t lines = ReaderCoordinator::kPreviewThreshold / 16 + 1) {
    // Each line is 16 bytes, so the default count gives (kPreviewThreshold/16 + 1) * 16 bytes,
    // between 1 and 16 bytes over the threshold.
    std::string source;
    for (std::size_t i = 0; i < lines; ++i) source += "Line of text \xc3\xbc\n";
    return source;
}

TEST_F(ReaderCoordinatorTest, ALongDocumentNewToThePageShowsItsBeginningWhileTheWholeFollows) {
    std::string source = longSource();
    ReaderCoordinator::Inputs in = inputs(source);
    in.file = "/tmp/a.md";
    in.dark = true;
    coordinator.update(in);
    // A long document the page has not shown starts with a preview instead of a render, and counts
    // as sending meanwhile.
    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.previews.size(), 1u);
    EXPECT_TRUE(bridge.renders.empty());
    EXPECT_TRUE(coordinator.sending());
    const json& beginning = bridge.previews[0].payload;
    const std::string head = beginning["source"];
    // Every line is 16 bytes, so the whole lines that fit in kPreviewBytes come to
    // kPreviewBytes/16*16 bytes, and they are the source's prefix.
    EXPECT_EQ(head.size(), ReaderCoordinator::kPreviewBytes / 16 * 16) << "whole lines within the bytes";
    EXPECT_EQ(source.compare(0, head.size(), head), 0);
    // The preview carries every key of a full render except that its source is cut; the defaults
    // are 16, 740, "system" and "system".
    json settings = beginning;
    settings.erase("source");
    EXPECT_EQ(settings, (json{{"version", 1},
                              {"editable", true},
                              {"identity", "file:///tmp/a.md"},
                              {"fontSize", 16.0},
                              {"width", 740.0},
                              {"bodyFont", "system"},
                              {"headingFont", "system"},
                              {"dark", true}}));

    // What changes meanwhile goes with the whole, right after the beginning.
    source += "More.\n";
    in.source = text::share(source);
    // A change during the preview is held; the preview's reply sends the whole current text as
    // version 2.
    coordinator.update(in);
    EXPECT_TRUE(bridge.renders.empty());
    bridge.replyPreview(0);
    ASSERT_EQ(bridge.renders.size(), 1u);
    EXPECT_EQ(bridge.renders[0].payload["source"], source);
    EXPECT_EQ(bridge.renders[0].payload["version"], 2);
    bridge.reply(0);
    EXPECT_FALSE(coordinator.sending());

    // An edit of a document the page shows needs no beginning.
    in.source = text::share(source + "Even more.\n");
    // The page already shows this document, so the change goes as an edit with no preview.
    coordinator.update(in);
    EXPECT_EQ(bridge.previews.size(), 1u);
    ASSERT_EQ(bridge.edits.size(), 1u);
    bridge.replyEdit(0);

    // Another document, and a page loaded again, start with a beginning again.
    in.file = "/tmp/b.md";
    // A different file starts again with a preview, and so does the page's next load: three
    // previews in all.
    coordinator.update(in);
    ASSERT_EQ(bridge.previews.size(), 2u);
    EXPECT_EQ(bridge.previews[1].payload["identity"], "file:///tmp/b.md");
    bridge.replyPreview(1);
    bridge.reply(1);
    coordinator.pageDidLoad();
    EXPECT_EQ(bridge.previews.size(), 3u);
}

// Long enough to go as edits, short enough to need no beginning first.
std::string editableSource() {
    std::string source;
    while (source.size() < ReaderCoordinator::kEditThreshold) source += "Some text \xf0\x9f\x99\x82 and \xc3\xbc.\n";
    return source;
}

TEST_F(ReaderCoordinatorTest, AChangeToALongTextThePageHoldsGoesAsTheSpanThatChanged) {
    const std::string before = editableSource();
    loadAndRender(before);
    // Each line is 20 UTF-16 units: the smiley takes two, the u with diaeresis one.
    const std::size_t line = std::string("Some text \xf0\x9f\x99\x82 and \xc3\xbc.\n").size();
    std::string after = before;
    // Worked offsets: the byte replace starts at 3 * 23 + 10 = 79 and takes 4 bytes; the edit sent
    // starts at UTF-16 unit 3 * 20 + 10 = 70, removes 2 units, and inserts the new text as UTF-8.
    // Base 1 is the version the page holds.
    after.replace(3 * line + 10, 4, "\xc3\xa9!");  // the fourth line's smiley becomes "é!"
    coordinator.update(inputs(after));
    ASSERT_EQ(bridge.edits.size(), 1u);
    EXPECT_EQ(bridge.renders.size(), 1u) << "no whole text";
    json payload = bridge.edits[0].payload;
    EXPECT_FALSE(payload.contains("source"));
    EXPECT_EQ(payload["edit"], (json{{"base", 1}, {"from", 3 * 20 + 10}, {"removed", 2}, {"inserted", "\xc3\xa9!"}}));
    EXPECT_EQ(payload["version"], 2);
    EXPECT_EQ(payload["editable"], true);
    EXPECT_TRUE(coordinator.sending());
    // After an applied edit the page counts as current, and the last submitted payload holds the
    // whole new text.
    bridge.replyEdit(0);
    EXPECT_TRUE(coordinator.renderedCurrent());
    EXPECT_EQ(*coordinator.lastSubmittedPayload()->source, after);

    // Settings alone: an empty edit, the text stays where it is.
    ReaderCoordinator::Inputs larger = inputs(after);
    larger.fontSize = 20;
    coordinator.update(larger);
    ASSERT_EQ(bridge.edits.size(), 2u);
    EXPECT_EQ(bridge.edits[1].payload["edit"]["inserted"], "");
    EXPECT_EQ(bridge.edits[1].payload["edit"]["removed"], 0);
    EXPECT_EQ(bridge.edits[1].payload["fontSize"], 20.0);
    bridge.replyEdit(1);

    // A page that no longer holds the base text gets the whole.
    coordinator.update(inputs(after + "x"));
    ASSERT_EQ(bridge.edits.size(), 3u);
    // Not applied and no error: the page lacks the base text, so the whole text goes as a render.
    bridge.replyEdit(2, false);
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["source"], after + "x");
    bridge.reply(1);
    EXPECT_TRUE(coordinator.renderedCurrent());
    // Once a whole render has succeeded, changes go as edits again.
    coordinator.update(inputs(after + "xy"));
    EXPECT_EQ(bridge.edits.size(), 4u) << "edits again once the page holds the text";
    bridge.replyEdit(3);

    // A failed edit leaves the raw text in the page: the next change goes whole.
    coordinator.update(inputs(after));
    ASSERT_EQ(bridge.edits.size(), 5u);
    // An edit that fails with an error shows the raw source; after that an explicit render sends
    // the whole text, not another edit.
    bridge.replyEdit(4, false, "TypeError");
    ASSERT_EQ(bridge.rawSources.size(), 1u);
    bridge.finishRawSource(0);
    coordinator.render();
    ASSERT_EQ(bridge.renders.size(), 3u) << "tried again whole";
    EXPECT_EQ(bridge.renders[2].payload["source"], after);
    EXPECT_EQ(bridge.edits.size(), 5u);
}

TEST_F(ReaderCoordinatorTest, AShortTextAndOneThatWasNotValidUtf8GoWhole) {
    // A short text below the edit threshold, and a long one containing an invalid byte: both send
    // the following change as a whole render.
    const std::vector<std::string> cases = {"# Short\n", editableSource() + "bad \xff byte\n"};
    for (const std::string& source : cases) {
        // Each case gets a fresh bridge, so each needs its own pageDidLoad, and is detached before
        // the local bridge is destroyed.
        FakeBridge page;
        coordinator.setBridge(&page);
        coordinator.update(inputs(source));
        coordinator.pageDidLoad();
        ASSERT_EQ(page.renders.size(), 1u);
        page.reply(0);
        coordinator.update(inputs(source + "more"));
        EXPECT_TRUE(page.edits.empty()) << source.size();
        ASSERT_EQ(page.renders.size(), 2u) << source.size();
        page.reply(1);
        coordinator.setBridge(nullptr);
    }
}

TEST_F(ReaderCoordinatorTest, TheWholeFollowsAFailedBeginningAndNoneGoesForAShortDocument) {
    coordinator.update(inputs(longSource()));
    coordinator.pageDidLoad();
    // A failed preview is logged at once, but the whole text is still sent and no raw-source
    // fallback runs.
    bridge.replyPreview(0, "quillmerePreview is not a function");
    ASSERT_EQ(bridge.renders.size(), 1u);
    EXPECT_EQ(log, std::vector<std::string>{"Quillmere reader error: quillmerePreview is not a function"});
    EXPECT_TRUE(bridge.rawSources.empty()) << "the whole may still render";
    bridge.reply(0);
    EXPECT_TRUE(coordinator.lastSubmittedPayload());

    FakeBridge page;
    coordinator.setBridge(&page);
    // threshold/16 lines give threshold/16*16 bytes, not over the threshold, so the render goes
    // without a preview.
    coordinator.update(inputs(longSource(ReaderCoordinator::kPreviewThreshold / 16)));  // exactly the threshold
    coordinator.pageDidLoad();
    EXPECT_TRUE(page.previews.empty());
    EXPECT_EQ(page.renders.size(), 1u);
    coordinator.setBridge(nullptr);
}

TEST_F(ReaderCoordinatorTest, ABeginningAnsweredByAnEndedPageIsIgnored) {
    // Each page gets its own preview; the ended page's reply is ignored, and only the new page's
    // reply sends the whole.
    coordinator.update(inputs(longSource()));
    coordinator.pageDidLoad();
    coordinator.webProcessTerminated();
    coordinator.pageDidLoad();
    ASSERT_EQ(bridge.previews.size(), 2u);
    bridge.replyPreview(0);
    EXPECT_TRUE(bridge.renders.empty()) << "the new page's beginning is still in flight";
    bridge.replyPreview(1);
    EXPECT_EQ(bridge.renders.size(), 1u);
}

TEST_F(ReaderCoordinatorTest, AToggleWritesTheTextAndRendersTheNewVersion) {
    // Worked offset: the leading character takes two UTF-16 units, so offset 6 is the space
    // between the first box's brackets (byte 6 would be a different character). The write goes
    // through the writer, makes version 2, and renders at once.
    loadAndRender("😀 - [ ] a\n- [X] b");
    coordinator.onToggleTask(R"({"version": 1, "offset": 6, "checked": true})");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (std::pair<std::string, std::string>("😀 - [ ] a\n- [X] b", "😀 - [x] a\n- [X] b")));
    EXPECT_EQ(coordinator.sourceVersion(), 2);
    ASSERT_EQ(bridge.renders.size(), 2u);
    EXPECT_EQ(bridge.renders[1].payload["source"], "😀 - [x] a\n- [X] b");
    EXPECT_EQ(bridge.renders[1].payload["version"], 2);

    // The view's following update carries the written text and counts no further version.
    coordinator.update(inputs("😀 - [x] a\n- [X] b"));
    EXPECT_EQ(coordinator.sourceVersion(), 2);

    // A message from the page's previous version is stale.
    coordinator.onToggleTask(R"({"version": 1, "offset": 14, "checked": false})");
    EXPECT_EQ(writes.size(), 1u);
    coordinator.onToggleTask(R"({"version": 2, "offset": 14, "checked": false})");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].second, "😀 - [x] a\n- [ ] b");
}

TEST_F(ReaderCoordinatorTest, AWriteThatUpdatesAtOnceCountsTheVersionOnce) {
    ReaderCoordinator::Inputs in = inputs("- [ ] a");
    // The writer calls update() while it is still running and replaces itself; the version still
    // moves once, to 2, with one more render.
    in.onSourceChange = [this](const TextChange& change) {
        std::string newText = "- [ ] a";
        text::apply(newText, change);
        ReaderCoordinator::Inputs next = inputs(newText);
        coordinator.update(std::move(next));  // replaces the handler that is running
    };
    coordinator.update(in);
    coordinator.pageDidLoad();
    bridge.reply(0);

    coordinator.onToggleTask(R"({"version": 1, "offset": 3, "checked": true})");
    EXPECT_EQ(coordinator.sourceVersion(), 2);
    EXPECT_EQ(*coordinator.payload()->source, "- [x] a");
    EXPECT_EQ(bridge.renders.size(), 2u);
}

TEST_F(ReaderCoordinatorTest, MalformedOrUnwantedToggleMessagesAreIgnored) {
    loadAndRender("- [ ] a");
    // Each is rejected: not JSON, not an object, a missing version, a wrong-typed or fractional
    // field, a missing checked flag, offset 2 pointing at "[" instead of inside the box, an offset
    // of 2^64-1, and a version beyond 64 bits.
    for (const char* message : {
             R"(not json)",
             R"("a string")",
             R"([1, 3, true])",
             R"({"offset": 3, "checked": true})",
             R"({"version": "1", "offset": 3, "checked": true})",
             R"({"version": 1.5, "offset": 3, "checked": true})",
             R"({"version": 1, "offset": 3.0, "checked": true})",
             R"({"version": 1, "offset": "3", "checked": true})",
             R"({"version": 1, "offset": 3, "checked": 1})",
             R"({"version": 1, "offset": 3})",
             R"({"version": 1, "offset": 2, "checked": true})",
             R"({"version": 1, "offset": 18446744073709551615, "checked": true})",
             R"({"version": 18446744073709551617, "offset": 3, "checked": true})",
         }) {
        SCOPED_TRACE(message);
        coordinator.onToggleTask(message);
        EXPECT_TRUE(writes.empty());
        EXPECT_EQ(coordinator.sourceVersion(), 1);
    }

    // Read-only: no writer.
    ReaderCoordinator::Inputs readOnly;
    readOnly.source = text::share("- [ ] a");
    coordinator.update(readOnly);
    coordinator.onToggleTask(R"({"version": 1, "offset": 3, "checked": true})");
    EXPECT_EQ(*coordinator.payload()->source, "- [ ] a");
}

TEST_F(ReaderCoordinatorTest, LinksAreRoutedAgainstTheDocumentsFile) {
    ReaderCoordinator::Inputs in = inputs("[x](other.md)");
    in.file = "/nonexistent-folder/doc.md";
    coordinator.update(in);

    // Each message is a JSON string: a relative target resolves against the document's folder and
    // "https" opens outside, while a javascript: link, an object and a number produce no action,
    // leaving exactly two.
    coordinator.onOpenLink(R"("other.md#top")");
    coordinator.onOpenLink(R"("https://example.com")");
    coordinator.onOpenLink(R"js("javascript:alert(1)")js");
    coordinator.onOpenLink(R"({"href": "other.md"})");
    coordinator.onOpenLink(R"(42)");
    EXPECT_EQ(links, (std::vector<LinkAction>{
                         {.kind = LinkAction::Kind::openDocument, .file = "/nonexistent-folder/other.md"},
                         {.kind = LinkAction::Kind::openExternal, .uri = "https://example.com"},
                     }));
}

}  // namespace
}  // namespace quillmere
