// The game's process-wide enumerations, with their numbers (used only inside the program) and
// their member names (used where a value is stored or looked up by name: preferences, analytics).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace varn {

// Screens are numbered 0 to 6 without a gap. A new member also needs a line in
// EnumNames<UIScreens> below: the compiler does not notice a missing one, EnumName then gives
// empty text for it and EnumFromName cannot find it.
enum class UIScreens {
    SplashScreen = 0,
    LoginScreen = 1,
    MainMenuScreen = 2,
    SettingsScreen = 3,
    PauseScreen = 4,
    GameplayScreen = 5,
    GameOverScreen = 6,
};

// Number 1 belongs to no member, so a value cast from 1 has no name. DailyRewardWindow (9) and
// DailyRewardsWindow (15) are separate members whose names differ by one letter.
enum class UIWindows {
    GuestLoginWindow = 0,
    ProfileWindow = 2,
    AchievementsWindow = 3,
    LeaderboardWindow = 4,
    UpdateProfileWindow = 5,
    InviteFacebookFriendsWindow = 6,
    FriendsWindow = 7,
    HowToPlayWindow = 8,
    DailyRewardWindow = 9,
    GameRulesWindow = 10,
    ChatWindow = 11,
    TitleNewsWindow = 12,
    KuzoAdsWindow = 13,
    FeebackWindow = 14,
    DailyRewardsWindow = 15,
};

// How the next match is played.
enum class PlayModes { Offline = 0, OnlineRandom = 1, OnlinePrivate = 2 };

// How the app is built (from the skin's configuration).
enum class GameMode { Online = 0, Offline = 1 };

// None is 0, so a value-initialized LoginType is None, the same member
// PlayerPreference::loginType() falls back to when the stored name is unknown.
enum class LoginType { None = 0, Guest = 1 };

// Analytics event identifiers handed to the backend's event hook.
enum class GameEvents {
    // The numbers skip 4 and 7, so a valid event cannot be found by counting from 0 to the last
    // number.
    None = 0,
    ButtonClick = 1,
    LaunchGame = 2,
    Login = 3,
    // The spelling "Frinds" is part of the name text that the table below produces, so correcting
    // it here changes what EnumName returns and what EnumFromName accepts.
    InviteFrindsFromMainMenu = 5,
    InviteFrindsFromGame = 6,
    PlayGameMode = 8,
    WonGame = 9,
    OpenDailyReward = 10,
    GameError = 11,
    GameCompleted = 12,
    RateUs = 13,
    ChangeLanguage = 14,
    LocalNotificationFired = 15,
    LocalNotificationTapped = 16,
    ShareGame = 17,
    FBShareGame = 18,
    VisitKuzoAdLink = 19,
    ShowKuzoAdLink = 20,
    EnjoyingTheGame = 21,
    DisconnectReasonServerTimeout = 22,
    DisconnectReasonClientTimeout = 23,
    DisconnectReasonMaxCcuReached = 24,
    DisconnectReasonDisconnectByClientLogic = 25,
    BannerRequested = 26,
    BannerDisplayed = 27,
    BannerFailedToDisplay = 28,
};

// Member names of each enumeration, for storing by name and reading back.
template <typename E>
struct EnumNames;

// One argument gives both the member and its text (#m), so the two cannot differ. The view points
// at a string literal, so a name taken from a table stays valid for the whole run.
#define VARN_ENUM_NAME(E, m) std::pair<E, std::string_view>{E::m, #m}

// The primary template is only declared, so using EnumName or EnumFromName with an enumeration
// that has no specialization fails to compile instead of finding nothing at run time.
template <>
struct EnumNames<UIScreens> {
    // The array's length is deduced from the entries, so adding a line needs no count to be
    // changed.
    static constexpr std::array names{
        VARN_ENUM_NAME(UIScreens, SplashScreen),   VARN_ENUM_NAME(UIScreens, LoginScreen),
        VARN_ENUM_NAME(UIScreens, MainMenuScreen), VARN_ENUM_NAME(UIScreens, SettingsScreen),
        VARN_ENUM_NAME(UIScreens, PauseScreen),    VARN_ENUM_NAME(UIScreens, GameplayScreen),
        VARN_ENUM_NAME(UIScreens, GameOverScreen),
    };
};

template <>
struct EnumNames<UIWindows> {
    static constexpr std::array names{
        VARN_ENUM_NAME(UIWindows, GuestLoginWindow),
        VARN_ENUM_NAME(UIWindows, ProfileWindow),
        VARN_ENUM_NAME(UIWindows, AchievementsWindow),
        VARN_ENUM_NAME(UIWindows, LeaderboardWindow),
        VARN_ENUM_NAME(UIWindows, UpdateProfileWindow),
        VARN_ENUM_NAME(UIWindows, InviteFacebookFriendsWindow),
        VARN_ENUM_NAME(UIWindows, FriendsWindow),
        VARN_ENUM_NAME(UIWindows, HowToPlayWindow),
        VARN_ENUM_NAME(UIWindows, DailyRewardWindow),
        VARN_ENUM_NAME(UIWindows, GameRulesWindow),
        VARN_ENUM_NAME(UIWindows, ChatWindow),
        VARN_ENUM_NAME(UIWindows, TitleNewsWindow),
        VARN_ENUM_NAME(UIWindows, KuzoAdsWindow),
        VARN_ENUM_NAME(UIWindows, FeebackWindow),
        VARN_ENUM_NAME(UIWindows, DailyRewardsWindow),
    };
};

// "Offline" is also a member name of GameMode, with number 1 there and 0 here. The template
// argument decides which table is searched, so the text alone does not identify a member.
template <>
struct EnumNames<PlayModes> {
    static constexpr std::array names{
        VARN_ENUM_NAME(PlayModes, Offline),
        VARN_ENUM_NAME(PlayModes, OnlineRandom),
        VARN_ENUM_NAME(PlayModes, OnlinePrivate),
    };
};

template <>
struct EnumNames<GameMode> {
    static constexpr std::array names{VARN_ENUM_NAME(GameMode, Online), VARN_ENUM_NAME(GameMode, Offline)};
};

// These names are what PlayerPreference writes to the store. If Guest were renamed, a device
// holding "Guest" would read back as None.
template <>
struct EnumNames<LoginType> {
    static constexpr std::array names{VARN_ENUM_NAME(LoginType, None), VARN_ENUM_NAME(LoginType, Guest)};
};

template <>
struct EnumNames<GameEvents> {
    // Position in this array is not the event's number: WonGame is 9 but stands at index 7,
    // because 4 and 7 are unused. Look entries up by member, never by index.
    static constexpr std::array names{
        VARN_ENUM_NAME(GameEvents, None),
        VARN_ENUM_NAME(GameEvents, ButtonClick),
        VARN_ENUM_NAME(GameEvents, LaunchGame),
        VARN_ENUM_NAME(GameEvents, Login),
        VARN_ENUM_NAME(GameEvents, InviteFrindsFromMainMenu),
        VARN_ENUM_NAME(GameEvents, InviteFrindsFromGame),
        VARN_ENUM_NAME(GameEvents, PlayGameMode),
        VARN_ENUM_NAME(GameEvents, WonGame),
        VARN_ENUM_NAME(GameEvents, OpenDailyReward),
        VARN_ENUM_NAME(GameEvents, GameError),
        VARN_ENUM_NAME(GameEvents, GameCompleted),
        VARN_ENUM_NAME(GameEvents, RateUs),
        VARN_ENUM_NAME(GameEvents, ChangeLanguage),
        VARN_ENUM_NAME(GameEvents, LocalNotificationFired),
        VARN_ENUM_NAME(GameEvents, LocalNotificationTapped),
        VARN_ENUM_NAME(GameEvents, ShareGame),
        VARN_ENUM_NAME(GameEvents, FBShareGame),
        VARN_ENUM_NAME(GameEvents, VisitKuzoAdLink),
        VARN_ENUM_NAME(GameEvents, ShowKuzoAdLink),
        VARN_ENUM_NAME(GameEvents, EnjoyingTheGame),
        VARN_ENUM_NAME(GameEvents, DisconnectReasonServerTimeout),
        VARN_ENUM_NAME(GameEvents, DisconnectReasonClientTimeout),
        VARN_ENUM_NAME(GameEvents, DisconnectReasonMaxCcuReached),
        VARN_ENUM_NAME(GameEvents, DisconnectReasonDisconnectByClientLogic),
        VARN_ENUM_NAME(GameEvents, BannerRequested),
        VARN_ENUM_NAME(GameEvents, BannerDisplayed),
        VARN_ENUM_NAME(GameEvents, BannerFailedToDisplay),
    };
};

#undef VARN_ENUM_NAME

// The member's name; an out-of-range value (a cast from a bad number) gives the empty text.
template <typename E>
constexpr std::string_view EnumName(E value) {
    // A linear search by member, which works for enumerations with gaps; if a member were listed
    // twice, the first entry would win.
    for (const auto& [member, name] : EnumNames<E>::names)
        if (member == value) return name;
    // This view has length 0 and a null data(), so test it with empty() and do not pass data() on
    // as a C string.
    return {};
}

// The member with that exact name, if there is one.
template <typename E>
constexpr std::optional<E> EnumFromName(std::string_view name) {
    // The comparison is case-sensitive and covers the whole text: "Guest" finds LoginType::Guest,
    // while "guest" and an empty text find nothing.
    for (const auto& [member, memberName] : EnumNames<E>::names)
        if (memberName == name) return member;
    return std::nullopt;
}

}  // namespace varn
