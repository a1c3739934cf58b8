// MatchTexts: the match's own fixed texts (they are not in the localized table), shared by the
// match engine and its parts.
#pragma once

#include <string>

namespace varn::match_texts {

inline constexpr const char* kTipCzarFirstRound = "You are the card Czar. Tap on the Black Card.";
inline constexpr const char* kTipWaitCzarFirstRound = "Waiting for the Czar to Start.";
inline constexpr const char* kTipWaitOthers = "Waiting for others to Answer.";
inline constexpr const char* kTipBestAnswer = "Tap on the best Answer.";
inline constexpr const char* kTipCzarDeciding = "Czar deciding the Winner.";
inline constexpr const char* kTipCzarNewRound = "Tap On The Black Card To pick a Question.";
inline constexpr const char* kTipWaitQuestion = "Wait for Question Card.";
inline constexpr const char* kOops = "Oops!";
inline constexpr const char* kEmptyText = "Cannot send something empty. Try something witty!";
inline constexpr const char* kMicPermissionDenied = "MicPermissionDenied";
// The desktop has no system prompt that remembers the answer: the player's yes is kept here.
inline constexpr const char* kMicPermissionGranted = "MicPermissionGranted";
inline constexpr const char* kVoiceChatTitle = "Voice Chat";
inline constexpr const char* kVoiceChatQuestion = "Do you want to enable voice chat?";
inline constexpr const char* kVoiceChatAskAgain = "Ask again before your next match?";

inline std::string ScoreText(int score) {
    return std::to_string(score);
}

}  // namespace varn::match_texts
