// The leaderboard window: two tabs, the all-time board and the weekly one, each with its own
// recycling list of the top 100 rows, fetched once while the window stays open. Beyond the top
// 100 the player's own row is pinned under the list (from the backend's around-player query),
// and the weekly tab says how long until its board resets.
//
// UILeaderboardPanel sits on the window's node and finds its widgets by fixed paths below it
// (see assets/layouts/IntroScene.json, "LeaderboardWindow"); UILeaderboardItem is one row cell,
// copied by the lists from their row template.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"

namespace engine {
class Image;
class Label;
class Node;
class RecyclingList;
}  // namespace engine

namespace varn {

namespace backend {
struct LeaderboardEntry;
}

class UIButton;
class UIController;

struct LeaderboardItem {
    std::string name;
    std::string backendID;
    std::string pictureURL;
    int position = 0;  // 1-based rank
    int score = 0;
    std::optional<std::string> profileSprite;  // the picture found for the row, kept with it
};

class UILeaderboardItem : public engine::Behaviour {
  public:
    static constexpr float kOwnNameFontSize = 35;
    static constexpr float kNameFontSize = 30;
    static constexpr double kFillDelay = 0.1;

    // Takes the row and fills the cell 0.1 s later (a newer row cancels the older one's fill).
    void UpdateContent(LeaderboardItem& item);
    // Fills at once (the delayed step of UpdateContent).
    void Fill(LeaderboardItem& item);

    engine::Label* nameLabel() { return Bind() ? _nameLabel : nullptr; }

  protected:
    void Awake() override { Bind(); }

  private:
    bool Bind();
    void ShowPicture(LeaderboardItem& item);

    engine::Node* _loader = nullptr;
    engine::Label* _nameLabel = nullptr;
    engine::Label* _standingLabel = nullptr;
    engine::Label* _scoreLabel = nullptr;
    engine::Image* _profilePic = nullptr;
};

class UILeaderboardPanel : public engine::Behaviour {
  public:
    static constexpr std::string_view kGlobalBoard = "HighScoreLeaderboard";
    static constexpr std::string_view kWeeklyBoard = "WeeklyLeaderboard";
    static constexpr int kTopCount = 100;

    enum class Tab { Global, Weekly };

    void ShowGlobalLeaderboard() { ShowTab(Tab::Global); }
    void ShowWeeklyLeaderboard() { ShowTab(Tab::Weekly); }
    void ShowTab(Tab tab);

    const std::vector<LeaderboardItem>& rows(Tab tab) const { return Board(tab).rows; }
    bool loaded(Tab tab) const { return Board(tab).loaded; }
    // Requests of the top 100 sent since the window opened, per tab (each tab asks once).
    int requests(Tab tab) const { return Board(tab).requests; }
    const std::optional<LeaderboardItem>& ownRow(Tab tab) const { return Board(tab).own; }
    Tab shownTab() const { return _shown; }

    // "3 days 4 hours", "5 hours 12 minutes", "7 minutes": the time left before a reset, in the
    // current language; under a minute reads as one minute.
    static std::string TimeLeftText(int64_t seconds);
    // Seconds from now until an ISO-8601 UTC time ("2027-01-04T00:00:00.000Z"); none when the
    // text is not one.
    static std::optional<int64_t> SecondsUntil(std::string_view isoUtc);

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    struct BoardState {
        std::vector<LeaderboardItem> rows;
        std::optional<LeaderboardItem> own;
        std::string nextReset;
        bool loaded = false;
        int requests = 0;
        engine::RecyclingList* list = nullptr;
        UIButton* button = nullptr;
    };
    BoardState& Board(Tab tab) { return tab == Tab::Global ? _global : _weekly; }
    const BoardState& Board(Tab tab) const { return tab == Tab::Global ? _global : _weekly; }
    static std::string_view Statistic(Tab tab) { return tab == Tab::Global ? kGlobalBoard : kWeeklyBoard; }

    void Fetch(Tab tab);
    void OnBoard(Tab tab, bool success, const std::vector<backend::LeaderboardEntry>& entries,
                 const std::string& nextReset);
    void ShowList(Tab tab);
    void HideLists();
    void ShowOwnRow(Tab tab);
    void UpdateResetLabel();
    void CloseWindow();
    UIController* Controller() const;

    BoardState _global;
    BoardState _weekly;
    Tab _shown = Tab::Global;
    engine::Node* _ownRow = nullptr;
    UILeaderboardItem* _ownItem = nullptr;
    engine::Label* _resetLabel = nullptr;
    std::string _selectedStyle = "buttons/TabSelected";
    std::string _normalStyle = "buttons/TabNormal";
    // Bumped when the window closes, so that answers to an earlier opening are dropped.
    int _opening = 0;
    std::vector<engine::Subscription> _buttons;
};

}  // namespace varn
