// TitleRequests: what passes between the player and the title itself: the title's latest news
// (answered with false when the backend cannot be reached) and the feedback form's text, stored
// on the backend as a report of the title.
//
// Limits: a part of BackendManager, which owns it; main thread only. Both are dropped without
// an answer while this run is not logged in, the report while offline too.
#pragma once

#include <functional>
#include <string>

#include "src/backend/BackendCallbacks.h"

namespace varn {

class BackendManager;

class TitleRequests {
  public:
    using GetTitleNews = BackendCallbacks::GetTitleNews;

    explicit TitleRequests(BackendManager& backend) : _backend(backend) {}

    void FetchTitleNews(GetTitleNews callback);
    void SubmitReport(const std::string& subject, const std::string& body,
                      std::function<void(bool success)> callback);

  private:
    BackendManager& _backend;
};

}  // namespace varn
