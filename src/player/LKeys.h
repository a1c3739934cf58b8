// LKeys: the keys of the localized text table, one member per text shown to the player.
//
// The table (assets/localization/texts.json) is looked up by the member's name, so the names are
// the contract with the table; the numbers carry no meaning outside the program and must never be
// stored. Some names keep historical misspellings (RERTY, WENTOFFILINE, ...): the table uses them
// as they stand. VARN_LKEYS_LIST is the single list of members; the enum, the name table and the
// reverse lookup are all generated from it, so they cannot drift apart.
//
// Self-contained: C++20 standard library only, no engine dependency.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// clang-format off
#define VARN_LKEYS_LIST(X) \
    X(TITLE) \
    X(ABOUT) \
    X(UPDATEPROFILE) \
    X(SAVE) \
    X(CANCEL) \
    X(ENTERTHEGUESTNAME) \
    X(INVITEFRIENDS) \
    X(INVITEALL) \
    X(LOGINWITHFACEBOOK) \
    X(LOGINASGUEST) \
    X(SUBMIT) \
    X(INVITESELECTED) \
    X(SETTINGS) \
    X(MUSIC) \
    X(SFX) \
    X(GAMERULES) \
    X(PRIVACYPOLICY) \
    X(HOWTOPLAY) \
    X(TERMSOFUSE) \
    X(FRIENDS) \
    X(ALERT) \
    X(CHOOSESUITABLEAVATAR) \
    X(OK) \
    X(PLAYERNAMEERROR) \
    X(QUIT) \
    X(QUITCONFIRMATION) \
    X(PLEASEWAIT) \
    X(SWITCHTOFB) \
    X(SWITCH) \
    X(SELECTATLEASETONEFRIEND) \
    X(INVITEFAILED) \
    X(UPDATEGAME) \
    X(UPDATE) \
    X(LOGGINGINTOFB) \
    X(SOMETHINGWENTWRONG) \
    X(SUCCESS) \
    X(ACCOUNTLINKSUCCESS) \
    X(INVALIDFBLOGIN) \
    X(ACCOUNTCLAIMED) \
    X(ACCOUNTALREADYLINKED) \
    X(LOGGINGIN) \
    X(FETCHINGUSERDATA) \
    X(LOGINFAILED) \
    X(NETWORKERROR) \
    X(CONNECTFAILED) \
    X(GETFRIENDLISTFAILED) \
    X(FETCHINGFRIENDS) \
    X(LEVEL) \
    X(PLAYERSTATS) \
    X(CONTACTUS) \
    X(GAMEPAUSED) \
    X(RESUME) \
    X(FETCHINGLEADERBOARD) \
    X(GETLEADERBOARDFAILED) \
    X(LEADERBOARD) \
    X(WEEKLY) \
    X(GLOBAL) \
    X(SINGLE) \
    X(PLAYER) \
    X(PLAYERS) \
    X(TWO) \
    X(QUEST) \
    X(MODE) \
    X(THREE) \
    X(MOREGAMES) \
    X(ACHIEVEMENTS) \
    X(REWARD) \
    X(COMPLETED) \
    X(CONTINUE) \
    X(SHARE) \
    X(RERTY) \
    X(CONGRATS) \
    X(YOUGOT) \
    X(COINS) \
    X(NOADSTOSHOW) \
    X(ISONLINE) \
    X(WENTOFFILINE) \
    X(CLOSE) \
    X(FREECOINS) \
    X(ACCEPT) \
    X(REJECT) \
    X(SENDINGFREIENDREQUEST) \
    X(ACCEPTEDREQUEST) \
    X(REJECTEDREQUEST) \
    X(NOTENOUGHCOINS) \
    X(CHANCETOEARNCOINS) \
    X(GET) \
    X(LATER) \
    X(NONET) \
    X(CHECKCONNECTION) \
    X(PING) \
    X(FACEBOOKPAGE) \
    X(LOGOUT) \
    X(AREYOUSURETOLOGOUT) \
    X(SENTFRIENDREQUESTTO) \
    X(INVITESENT) \
    X(ONLINE) \
    X(OFFLINE) \
    X(INVITE) \
    X(NEXTFREETURN) \
    X(NOFRIENDS) \
    X(LOCALNOTIFICATIONMESSAGE) \
    X(ACHIEVEMENTUNLOCKED) \
    X(NEWS) \
    X(FETCHINGNEWS) \
    X(NONEWS) \
    X(RECEIVEDFREECOINS) \
    X(AWESOME) \
    X(QUITTINGGAME) \
    X(YOU) \
    X(CHALLENGE) \
    X(SENTGAMECHALLENGE) \
    X(JOIN) \
    X(JOININGTHEGAME) \
    X(GAMESPLAYED) \
    X(RATEUSREQUEST) \
    X(RATENOW) \
    X(NOTLOGGEDINMESSAGE) \
    X(CHECKOUTNEWGAME) \
    X(SELECTLANGUAGE) \
    X(SELECTLOGINTYPE) \
    X(READY) \
    X(ENTERCHATTEXT) \
    X(VIDEO) \
    X(WATCHGAINANDGETMOREREAWRDS) \
    X(UPDATEGAMETITLE) \
    X(DOWNLOAD) \
    X(DOWNLOADMESSAGE) \
    X(GAMECREATED) \
    X(INVALIDROOMCODE) \
    X(NOTCONNECTEDTOROOMSERVICE) \
    X(ROOMISFULL) \
    X(JOINEDTHEGAME) \
    X(ROOMSERVICEGOTDISCONNECTED) \
    X(STARTINGTHEGAME) \
    X(TIPYOUCANCHANGEUSERNAME) \
    X(TIPYOUCANCHECKHOWTOPLAY) \
    X(TIPSELECTLANG) \
    X(IDCOPIED) \
    X(BADWORDINNAME) \
    X(YEAR) \
    X(YEARS) \
    X(MONTH) \
    X(MONTHS) \
    X(DAY) \
    X(DAYS) \
    X(HOUR) \
    X(HOURS) \
    X(MINUTE) \
    X(MINUTES) \
    X(SECOND) \
    X(SECONDS) \
    X(AGO) \
    X(AREYOUENJOYING) \
    X(YES) \
    X(NO) \
    X(PLAYERID) \
    X(THANKSFORFEEDBACK) \
    X(FILLALLTHEDETAILS) \
    X(WRITEDESCRIPTION) \
    X(WRITETITLE) \
    X(SHAREFEEDBACK) \
    X(GAMEFEEDBACK) \
    X(DESCRPTOOSHORT) \
    X(DESCRIPTION) \
    X(FEEDBACKTITLE) \
    X(PROFILEID) \
    X(WATCHVIDEOAD) \
    X(SPINANDWIN) \
    X(CHANGELANG) \
    X(CLAIM) \
    X(CANCLAIM) \
    X(COMEBACKIN) \
    X(FORNXTREWARD) \
    X(DOUBLEREWARD) \
    X(DAILYREWARDS) \
    X(RECEIVEDFREECOINSEND) \
    X(RESETSIN) \
    X(NOTAVAILABLE) \
    X(SHARECOPIED) \
    X(CARDLANGUAGE) \
    X(CARDSINENGLISH) \
    X(ALLOWNOTIFICATIONS) \
    X(ALLOWNOTIFICATIONSMESSAGE) \
    X(PLAYERLEFTCOMPUTERPLAYS) \
    X(PLAYERISBACK) \
    X(COMPUTERSEAT) \
    X(MATCHGOESON) \
    X(NAMEREFUSEDCHARACTERS) \
    X(NOTIFYWHENCLOSED) \
    X(NOTIFYWHENCLOSEDMESSAGE) \
    X(NOTIFYAGENTMISSING)

// clang-format on

namespace varn {

enum class LKeys {
#define VARN_LKEYS_ENUM_MEMBER(name) name,
    VARN_LKEYS_LIST(VARN_LKEYS_ENUM_MEMBER)
#undef VARN_LKEYS_ENUM_MEMBER
};

// Number of members of LKeys; members are numbered 0 .. kLKeysCount - 1 in declaration order.
inline constexpr std::size_t kLKeysCount = 0
#define VARN_LKEYS_COUNT_ONE(name) +1
    VARN_LKEYS_LIST(VARN_LKEYS_COUNT_ONE)
#undef VARN_LKEYS_COUNT_ONE
    ;

// The member's name, which is its key in the text table. A value outside the enum (only
// reachable by a cast) yields an empty view.
std::string_view LKeyName(LKeys key);

// The member with exactly this name (case-sensitive), or nothing.
std::optional<LKeys> LKeyFromName(std::string_view name);

}  // namespace varn
