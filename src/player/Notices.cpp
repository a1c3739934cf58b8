/*
 * Keeps one set of notice events and presenter queries for each App. Raising and asking go through
 * the current App, while attaching and detaching name their App explicitly.
 */
#include "src/player/Notices.h"

#include "engine/app/App.h"

namespace varn {
namespace {

struct NoticesSlot {
    engine::Event<const AlertNotice&> onAlert;
    engine::Event<const std::string&, double> onToast;
    engine::Event<const std::string&> onShowLoading;
    engine::Event<> onHideLoading;
    engine::Event<> onCloseAlert;
    // Used only as an identity to compare, never dereferenced.
    const void* queriesOwner = nullptr;
    Notices::Queries queries;
};

NoticesSlot& Slot() {
    return engine::App::Current().Slot<NoticesSlot>();
}

}  // namespace

engine::Event<const AlertNotice&>& Notices::onAlertEvent() {
    return Slot().onAlert;
}
engine::Event<const std::string&, double>& Notices::onToastEvent() {
    return Slot().onToast;
}
engine::Event<const std::string&>& Notices::onShowLoadingEvent() {
    return Slot().onShowLoading;
}
engine::Event<>& Notices::onHideLoadingEvent() {
    return Slot().onHideLoading;
}
engine::Event<>& Notices::onCloseAlertEvent() {
    return Slot().onCloseAlert;
}

bool Notices::showingDialog() {
    const auto& query = Slot().queries.showingDialog;
    // An empty std::function tests false, so with no presenter this answers false instead of
    // throwing std::bad_function_call.
    return query && query();
}

bool Notices::showingLoadingScreen() {
    const auto& query = Slot().queries.showingLoadingScreen;
    return query && query();
}

void Notices::AttachQueries(engine::App& app, const void* owner, Queries queries) {
    NoticesSlot& slot = app.Slot<NoticesSlot>();
    slot.queriesOwner = owner;
    slot.queries = std::move(queries);
}

void Notices::DetachQueries(engine::App& app, const void* owner) {
    NoticesSlot& slot = app.Slot<NoticesSlot>();
    // If A attaches, then B, a late detach by A stops here and B's queries stay.
    if (slot.queriesOwner != owner) return;
    slot.queriesOwner = nullptr;
    // Also destroys the stored callables, so nothing captured from the departed presenter is
    // called later.
    slot.queries = {};
}

}  // namespace varn
