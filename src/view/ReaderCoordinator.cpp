// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderCoordinator.h"

#include "view/TaskToggle.h"
#include "view/Utf16Offsets.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace quillmere {
namespace {

void logToSystem(const std::string& line) {
    g_log_structured("quillmere", G_LOG_LEVEL_WARNING, "MESSAGE", "%s", line.c_str());
}

// A JSON integer that fits, else nothing (floats, Booleans and strings are no integers).
std::optional<std::int64_t> integerValue(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

// One span for `first` (A to B; empty for none) followed by `second` (B to C), given C.
std::optional<TextChange> compose(const std::optional<TextChange>& first, const TextChange& second,
                                  std::string_view after) {
    if (!first) return std::nullopt;
    if (first->removed == 0 && first->inserted.empty()) return second;
    const std::size_t firstEnd = first->offset + first->inserted.size();
    const std::size_t from = std::min(first->offset, second.offset);
    const std::size_t to = std::max(firstEnd, second.offset + second.removed);
    // [from, to) of B is A's [from, to - grown) and C's [from, to + grownAgain).
    const std::size_t beforeEnd = to - first->inserted.size() + first->removed;
    const std::size_t afterEnd = to - second.removed + second.inserted.size();
    if (afterEnd > after.size() || afterEnd < from || beforeEnd < from) return std::nullopt;
    return TextChange{from, beforeEnd - from, std::string(after.substr(from, afterEnd - from))};
}

}  // namespace

ReaderCoordinator::ReaderCoordinator(LinkRouter router, Logger logger)
    : router_(std::move(router)), logger_(logger ? std::move(logger) : Logger(&logToSystem)) {}

void ReaderCoordinator::setBridge(Bridge* bridge) {
    bridge_ = bridge;
    ready_ = false;
    sending_ = false;
    previewedIdentity_.reset();
    ++generation_;
}

void ReaderCoordinator::setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }

void ReaderCoordinator::update(Inputs inputs) {
    onSourceChange_ = std::move(inputs.onSourceChange);
    if (!inputs.source) inputs.source = std::make_shared<const std::string>();
    // Only a changed text counts a new version; settings alone keep it.
    const bool sourceChanged = !payload_ || !text::same(payload_->source, inputs.source);
    if (sourceChanged) ++sourceVersion_;
    const std::optional<TextChange> edit = payload_ ? std::move(inputs.edit) : std::nullopt;
    file_ = std::move(inputs.file);
    payload_ = RenderPayload{
        .source = std::move(inputs.source),
        .version = sourceVersion_,
        .editable = static_cast<bool>(onSourceChange_),
        .identity = RenderPayload::identityFor(file_),
        .fontSize = inputs.fontSize,
        .width = inputs.readingWidth,
        .bodyFont = std::move(inputs.bodyFont),
        .headingFont = std::move(inputs.headingFont),
        .dark = inputs.dark,
    };
    followEdit(edit, sourceChanged);
    render();
}

void ReaderCoordinator::followEdit(const std::optional<TextChange>& edit, bool sourceChanged) {
    if (!sourceChanged) return;
    if (!edit) {
        sinceSubmitted_.reset();
        sinceSending_.reset();
        return;
    }
    const std::string_view after = *payload_->source;
    sinceSubmitted_ = compose(sinceSubmitted_, *edit, after);
    sinceSending_ = compose(sinceSending_, *edit, after);
}

void ReaderCoordinator::setActive(bool active) {
    active_ = active;
    render();
}

void ReaderCoordinator::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    render();
}

bool ReaderCoordinator::holdsPayload() const {
    return !payload_ || !active_ || (lastSubmittedPayload_ && *lastSubmittedPayload_ == *payload_);
}

void ReaderCoordinator::whenRendered(std::function<void()> done) {
    if (!done) return;
    if (holdsPayload() && !sending_) {
        done();
        return;
    }
    waiters_.push_back(std::move(done));
    render();
}

void ReaderCoordinator::answerWaiters() {
    if (waiters_.empty() || sending_) return;
    // A render that failed leaves the raw text in the page: find runs on that.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter();
}

void ReaderCoordinator::pageDidLoad() {
    ready_ = true;
    lastSubmittedPayload_.reset();
    previewedIdentity_.reset();
    render();
}

void ReaderCoordinator::webProcessTerminated() {
    ready_ = false;
    sending_ = false;
    previewedIdentity_.reset();
    ++generation_;
    if (bridge_) bridge_->reload();
}

void ReaderCoordinator::render() {
    // Counted on every call, so a reply can tell that something asked for a render meanwhile.
    ++revision_;
    if (!ready_ || sending_ || !bridge_) return;
    if (holdsPayload()) return answerWaiters();
    // A hidden reader renders only for someone waiting on it.
    if (!shown_ && waiters_.empty()) return;

    sending_ = true;
    const std::int64_t revision = revision_;
    const std::uint64_t generation = generation_;
    if (wantsPreview()) {
        previewedIdentity_ = payload_->identity;
        bridge_->callPreview(payload_->beginningJson(kPreviewBytes),
                             [this, alive = std::weak_ptr(alive_), generation](std::optional<std::string> error) {
                                 if (alive.expired() || generation != generation_) return;
                                 if (error) logger_("Quillmere reader error: " + *error);
                                 // The whole payload follows at once, whatever became of the beginning.
                                 sending_ = false;
                                 render();
                             });
        return;
    }
    const std::optional<TextChange> known = sinceSubmitted_;
    // What is sent now is the base of the edits that follow.
    sinceSending_ = TextChange{};
    if (sendEdit(revision, generation, known)) return;
    bool valid = false;
    std::string json = payload_->toJson(&valid);
    bridge_->callRender(std::move(json), [this, alive = std::weak_ptr(alive_), generation, revision, sent = *payload_,
                                          valid](std::optional<std::string> error) mutable {
        if (alive.expired() || generation != generation_) return;
        finishRender(revision, std::move(sent), valid, std::move(error));
    });
}

bool ReaderCoordinator::sendEdit(std::int64_t revision, std::uint64_t generation,
                                 const std::optional<TextChange>& known) {
    const std::string& after = *payload_->source;
    if (!lastSubmittedPayload_ || !lastSubmittedValid_ || lastSubmittedPayload_->identity != payload_->identity ||
        after.size() < kEditThreshold) {
        return false;
    }
    const std::string_view before = *lastSubmittedPayload_->source;
    // The span the document published when every edit since is known, else the two texts compared.
    const bool fits = known && known->offset + known->removed <= before.size() &&
                      before.size() - known->removed + known->inserted.size() == after.size();
    const TextChange change = fits ? *known : text::changedSpan(before, after);
    if (!g_utf8_validate_len(change.inserted.data(), change.inserted.size(), nullptr)) return false;
    const std::string json =
        payload_->editJson(lastSubmittedPayload_->version, Utf16Offsets::length(before.substr(0, change.offset)),
                           Utf16Offsets::length(before.substr(change.offset, change.removed)), change.inserted);
    bridge_->callEdit(json, [this, alive = std::weak_ptr(alive_), generation, revision, sent = *payload_](
                                bool applied, std::optional<std::string> error) mutable {
        if (alive.expired() || generation != generation_) return;
        if (!applied && !error) {
            // The page lost the text the edit was made against: the whole goes instead.
            lastSubmittedValid_ = false;
            sending_ = false;
            render();
            return;
        }
        finishRender(revision, std::move(sent), true, std::move(error));
    });
    return true;
}

bool ReaderCoordinator::wantsPreview() const {
    return payload_->source->size() > kPreviewThreshold && previewedIdentity_ != payload_->identity &&
           !(lastSubmittedPayload_ && lastSubmittedPayload_->identity == payload_->identity);
}

void ReaderCoordinator::finishRender(std::int64_t revision, RenderPayload payload, bool valid,
                                     std::optional<std::string> error) {
    previewedIdentity_.reset();
    if (!error) {
        lastSubmittedPayload_ = std::move(payload);
        lastSubmittedValid_ = valid;
        sinceSubmitted_ = sinceSending_;
        endSending(revision);
        return;
    }
    // The payload stays undelivered, so the next allowed render tries again.
    std::string line = "Quillmere reader error: " + *error;
    if (!bridge_) {
        logger_(line);
        endSending(revision, true);
        return;
    }
    const std::uint64_t generation = generation_;
    // The page shows the raw text now: the next render goes whole.
    lastSubmittedValid_ = false;
    bridge_->showRawSource(payload_ ? *payload_->source : std::string(),
                           [this, alive = std::weak_ptr(alive_), generation, revision, line = std::move(line)] {
                               if (alive.expired()) return;
                               logger_(line);
                               if (generation == generation_) endSending(revision, true);
                           });
}

void ReaderCoordinator::endSending(std::int64_t revision, bool failed) {
    sending_ = false;
    // Those waiting are not made to wait for retries of a failing page.
    if (failed) answerWaiters();
    if (revision_ != revision || !waiters_.empty()) render();
}

void ReaderCoordinator::applyEdit(const TextChange& change) {
    if (!payload_) return;
    // The payload takes the new text before the write, so an update that the write causes at once
    // finds it unchanged and does not count the version again.
    std::string edited = *payload_->source;
    text::apply(edited, change);
    payload_->source = text::share(std::move(edited));
    ++sourceVersion_;
    payload_->version = sourceVersion_;
    followEdit(change, true);
    if (onSourceChange_) {
        const auto write = onSourceChange_;  // the write may replace the handler
        write(change);
    }
    render();
}

void ReaderCoordinator::onToggleTask(const std::string& messageJson) {
    const nlohmann::json body = nlohmann::json::parse(messageJson, nullptr, false);
    if (!body.is_object()) return;
    const std::optional<std::int64_t> version = integerValue(body, "version");
    const std::optional<std::int64_t> offset = integerValue(body, "offset");
    const auto checked = body.find("checked");
    if (!version || *version != sourceVersion_ || !offset || checked == body.end() || !checked->is_boolean()) {
        return;
    }
    if (!payload_ || !onSourceChange_) return;

    const std::optional<TextChange> toggled = TaskToggle::toggle(*payload_->source, *offset, checked->get<bool>());
    if (toggled) applyEdit(*toggled);
}

void ReaderCoordinator::onOpenLink(const std::string& messageJson) {
    const nlohmann::json body = nlohmann::json::parse(messageJson, nullptr, false);
    if (!body.is_string()) return;
    const LinkAction action = router_.route(body.get_ref<const std::string&>(), file_);
    if (action.kind == LinkAction::Kind::ignore || !linkHandler_) return;
    const auto handler = linkHandler_;
    handler(action);
}

}  // namespace quillmere
