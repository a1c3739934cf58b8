/*
 * Fetches the newest title news and sends the player's feedback as a report. News needs a
 * logged-in run and then a client, and the absence of each is handled differently: no login gives
 * silence, no client gives a false answer. A report is simply dropped when CanSend refuses.
 */
#include "src/backend/TitleRequests.h"

#include "sdk/backend/BackendClient.h"
#include "src/backend/BackendManager.h"

namespace varn {

void TitleRequests::FetchTitleNews(GetTitleNews callback) {
    // Like every request of a player who is not logged in: dropped, with no answer.
    if (!_backend.loggedInToCurrentSession()) return;
    std::string why;
    backend::BackendClient* client = _backend.Client(&why);
    if (!client) {
        _backend.InvokeDelayed("TitleNewsFailed", 0, [callback] {
            if (callback) callback(false, "", "");
        });
        return;
    }
    // One item is requested and only the front one is read. An empty list gives the same false as
    // a failed request, so the caller cannot tell them apart.
    client->GetTitleNews(1, [callback](Result<std::vector<backend::NewsItem>> answer) {
        if (!callback) return;
        if (answer && !answer.value().empty())
            callback(true, answer.value().front().title, answer.value().front().body);
        else
            callback(false, "", "");
    });
}

void TitleRequests::SubmitReport(const std::string& subject, const std::string& body,
                                 std::function<void(bool success)> callback) {
    if (!_backend.CanSend()) return;
    _backend.client().SubmitReport(
        subject, body, [this, callback = std::move(callback)](Result<int64_t> answer) {
            if (!answer)
                _backend.LogEvent(GameEvents::GameError, {"SubmitReportError", answer.error().message});
            // The caller learns only whether the report was accepted; the number in the answer is
            // not passed on.
            if (callback) callback(answer.ok());
        });
}

}  // namespace varn
