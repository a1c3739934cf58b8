// MatchTexts: the match's own fixed texts, shared by the match engine and its parts. Each is a
// key of the text table, read in the player's language when it is used.
#pragma once

#include <string>
#include <string_view>

#include "src/player/Game.h"
#include "src/player/LKeys.h"

namespace varn::match_texts {

// A table text that reads as a std::string where one is wanted, so callers stay plain.
struct LocText {
    LKeys key;
    std::string str() const { return Game::GetLocTxt(key); }
    operator std::string() const { return str(); }
    friend bool operator==(std::string_view text, const LocText& loc) { return text == loc.str(); }
    friend std::string operator+(const std::string& text, const LocText& loc) { return text + loc.str(); }
};

inline constexpr LocText kTipCzarFirstRound{LKeys::TIPCZARFIRSTROUND};
inline constexpr LocText kTipWaitCzarFirstRound{LKeys::TIPWAITCZARFIRSTROUND};
inline constexpr LocText kTipWaitOthers{LKeys::TIPWAITOTHERS};
inline constexpr LocText kTipBestAnswer{LKeys::TIPBESTANSWER};
inline constexpr LocText kTipCzarDeciding{LKeys::TIPCZARDECIDING};
inline constexpr LocText kTipCzarNewRound{LKeys::TIPCZARNEWROUND};
inline constexpr LocText kTipWaitQuestion{LKeys::TIPWAITQUESTION};
inline constexpr LocText kOops{LKeys::OOPS};
inline constexpr LocText kEmptyText{LKeys::EMPTYTEXT};
inline constexpr const char* kMicPermissionDenied = "MicPermissionDenied";
// The desktop has no system prompt that remembers the answer: the player's yes is kept here.
inline constexpr const char* kMicPermissionGranted = "MicPermissionGranted";
inline constexpr LocText kVoiceChatTitle{LKeys::VOICECHAT};
inline constexpr LocText kVoiceChatQuestion{LKeys::VOICECHATQUESTION};
inline constexpr LocText kVoiceChatAskAgain{LKeys::VOICECHATASKAGAIN};

inline std::string ScoreText(int score) {
    return std::to_string(score);
}

}  // namespace varn::match_texts
