// The main menu's window entries and sharing: the guards of each entry, the title news window
// and the texts put on the clipboard.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "sdk/http/PictureFetch.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "src/retention/AdsManager.h"
#include "src/retention/FortuneWheelManager.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/menus/IntroScreenUIController.h"
#include "src/util/MainThreadDispatcher.h"
#include "src/util/StorePage.h"

namespace varn {

namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

// The text without the blanks around it.
std::string Trimmed(const std::string& text) {
    // Text made only of blanks gives an empty result here; without the test, npos would reach
    // substr as a start position and throw.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // For two blanks, "hi" and a line break, the first kept index is 2 and the last is 3, so the
    // length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. "né" is the
// bytes 6E C3 A9: the first two count, while A9 & 0xC0 is 0x80 and does not, so the result is 2
// although size() is 3.
std::size_t Characters(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Looks up the nodes of the menu's windows and side buttons and wires their handlers. Awake calls
// it last, after clearing _buttonSubscriptions and assigning _onlineOnlyButtons, because the Bind
// calls here append to the first and the loop below to the second.
void IntroScreenUIController::BindMenuEntries() {
    _titleNewsTitleText = &Require<engine::Label>("TitleNewsWindow/Panel/NewsTitle");
    _titleNewsBodyText = &Require<engine::Label>("TitleNewsWindow/Panel/NewsBody");
    _feedbackSubject = &Require<engine::InputField>("FeebackWindow/Panel/SubjectInput");
    _feedbackDescription = &Require<engine::InputField>("FeebackWindow/Panel/DescriptionInput");
    Bind("FeebackWindow/Panel/SendButton", &IntroScreenUIController::SubmitFeedback);
    _adBannerImage = &Require<engine::Image>("KuzoAdsWindow/Panel/Frame/Banner");
    // Kept without a handler: CheckForKuzoAds subscribes to it once its conditions are met, and
    // the first tap drops that subscription again.
    _checkOutButton = &Require<UIButton>("KuzoAdsWindow/Panel/CheckOutButton");
    Bind("KuzoAdsWindow/Panel/CloseButton", &IntroScreenUIController::HandleBack);
    Bind("FeebackWindow/Panel/CloseButton", &IntroScreenUIController::HandleBack);
    // These nodes join the profile button that Awake put in the list. ContinueToMainMenu switches
    // the whole list on for an online build and off for an offline one.
    for (const char* online :
         {"MainMenuScreen/MenuBar/LeaderboardButton", "MainMenuScreen/MenuBar/AchievementsButton",
          "MainMenuScreen/MenuBar/FriendsButton", "MainMenuScreen/SideColumn/ShareButton"})
        _onlineOnlyButtons.push_back(&RequireNode(online));
    Bind("MainMenuScreen/MenuBar/LeaderboardButton", &IntroScreenUIController::ShowLeaderboardWindow);
    Bind("MainMenuScreen/MenuBar/AchievementsButton", &IntroScreenUIController::ShowAchievementsWindow);
    Bind("MainMenuScreen/MenuBar/FriendsButton", &IntroScreenUIController::ShowFriendsWindow);
    Bind("MainMenuScreen/SideColumn/DailyRewardsButton", &IntroScreenUIController::ShowDailyRewardsWindow);
    Bind("MainMenuScreen/SideColumn/FreeCoinsButton", &IntroScreenUIController::ShowRewardAd);
    Bind("MainMenuScreen/SideColumn/SpinButton", &IntroScreenUIController::ShowFreeRewardWindow);
    // The node is kept besides its binding because OnRewardAdLoaded recolours the icon and the
    // ring inside it.
    _freeCoinsButton = &RequireNode("MainMenuScreen/SideColumn/FreeCoinsButton");
    Bind("MainMenuScreen/SideColumn/NewsButton", &IntroScreenUIController::ShowTitleNewsWindow);
    Bind("MainMenuScreen/SideColumn/ShareButton", &IntroScreenUIController::ShareTheGame);
    Bind("MainMenuScreen/SideColumn/FeedbackButton", &IntroScreenUIController::ShowUserReportingWindow);
    Bind("MainMenuScreen/SideColumn/RulesButton", &IntroScreenUIController::ShowGameRulesWindow);
    Bind("MainMenuScreen/SideColumn/HowToPlayButton", &IntroScreenUIController::ShowHowToPlayWindow);
    Bind("GameRulesWindow/Panel/CloseButton", &IntroScreenUIController::HandleBack);
    Bind("HowToPlayWindow/Panel/CloseButton", &IntroScreenUIController::HandleBack);
    Bind("TitleNewsWindow/Panel/CloseButton", &IntroScreenUIController::HandleBack);
}

// Opens a window that the scene may lack: when GetWindow finds none, the player gets a toast, so
// the tap still has an answer.
void IntroScreenUIController::OpenWindowOrSayUnavailable(UIWindows window) {
    if (!GetWindow(window)) {
        DialogBox::ShowToastMessage(Loc(LKeys::NOTAVAILABLE), 2.0f);
        return;
    }
    ShowWindow(window);
}

void IntroScreenUIController::ShowFriendsWindow() {
    // The network is tested before the login, and offline the login check is not run at all, so
    // the player hears of one cause at a time. The leaderboard, achievements, free reward and
    // title news entries use the same guard.
    if (!CheckIfConnectedToInternet() || !CheckIfLoggedInToCurrentSession()) return;
    OpenWindowOrSayUnavailable(UIWindows::FriendsWindow);
}

void IntroScreenUIController::ShowLeaderboardWindow() {
    if (!CheckIfConnectedToInternet() || !CheckIfLoggedInToCurrentSession()) return;
    OpenWindowOrSayUnavailable(UIWindows::LeaderboardWindow);
}

void IntroScreenUIController::ShowAchievementsWindow() {
    if (!CheckIfConnectedToInternet() || !CheckIfLoggedInToCurrentSession()) return;
    OpenWindowOrSayUnavailable(UIWindows::AchievementsWindow);
}

void IntroScreenUIController::ShowFreeRewardWindow() {
    if (!CheckIfConnectedToInternet() || !CheckIfLoggedInToCurrentSession()) return;
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
    // DailyRewardWindow and the DailyRewardsWindow of ShowDailyRewardsWindow are two different
    // enum values: this one goes with the fortune wheel, the other with the daily rewards panel.
    OpenWindowOrSayUnavailable(UIWindows::DailyRewardWindow);
    // The wheel is looked up by name at each opening. A scene without the node, or with a node
    // that has no manager, simply gets no wheel set up.
    if (engine::Node* wheel = FindNode("FortuneWheel"))
        if (auto* manager = wheel->GetComponent<FortuneWheelManager>()) manager->Init();
}

void IntroScreenUIController::ShowRewardAd() {
    // Read once, so that the tap sound, the test below and the wording of the toast agree with
    // each other.
    const bool online = Game::isConnectedToInternet();
    if (online)
        if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
    AdsManager* ads = AdsManager::instance();
    // One branch serves three cases: no network, no ads manager and no video ready. The button is
    // dimmed and the toast names the cause: offline gives CHECKCONNECTION, online without a video
    // gives NOADSTOSHOW.
    if (!online || !ads || !ads->rewardVideoReady()) {
        OnRewardAdLoaded(false);
        DialogBox::ShowToastMessage(Loc(online ? LKeys::NOADSTOSHOW : LKeys::CHECKCONNECTION), 2.0f);
        return;
    }
    // The video outlasts this call and the controller may be gone when it ends; the handle then
    // tests false and the callback returns at once.
    engine::Handle<IntroScreenUIController> self(this);
    ads->ShowRewardVideo([self](bool completed, int reward) {
        if (!self) return;
        // A video that was not completed pays nothing, but the button below is still refreshed.
        if (completed) {
            // Paid at once: the dialog only tells, and one already on screen would keep it away.
            PlayerProfile::AddCoins(reward);
            DialogBox::Show(Loc(LKeys::FREECOINS),
                            Loc(LKeys::YOUGOT) + " " + std::to_string(reward) + " " + Loc(LKeys::COINS) +
                                ".\n " + Loc(LKeys::WATCHGAINANDGETMOREREAWRDS),
                            Loc(LKeys::OK), [](bool, bool) {});
        }
        // Asked again because the video just shown may have been the one that was loaded; the
        // button stays bright if another is ready.
        AdsManager* now = AdsManager::instance();
        self->OnRewardAdLoaded(now && now->rewardVideoReady());
    });
}

// Paints the free coins button bright or dimmed. Off the main menu it does nothing, which is why
// ContinueToMainMenu calls it again once that screen is shown.
void IntroScreenUIController::OnRewardAdLoaded(bool loaded) {
    if (Game::uiScreen() != UIScreens::MainMenuScreen || !_freeCoinsButton) return;
    // A loaded video is not enough, since offline the button is dimmed too. This changes the look
    // alone: a dimmed button still takes taps, and ShowRewardAd then explains what is wrong.
    const bool available = loaded && Game::isConnectedToInternet();
    if (auto* icon = _freeCoinsButton->Find("Circle/Icon"); icon && icon->GetComponent<engine::Image>())
        icon->GetComponent<engine::Image>()->SetColor(available ? engine::Color::White()
                                                                : engine::Color{1, 1, 1, 0.35f});
    if (auto* ring = _freeCoinsButton->Find("Circle/Ring"); ring && ring->GetComponent<engine::Image>())
        ring->GetComponent<engine::Image>()->SetColor(
            engine::Color::FromHex(available ? "#FFC83D" : "#6B7F74").value_or(engine::Color::White()));
}

void IntroScreenUIController::ShowDailyRewardsWindow() {
    // GetWindow is already known to be null here, so the helper is called just for its toast.
    if (!GetWindow(UIWindows::DailyRewardsWindow)) {
        OpenWindowOrSayUnavailable(UIWindows::DailyRewardsWindow);
        return;
    }
    // The rewards are the backend's: without it the window would have nothing to show.
    BackendManager* backend = BackendManager::instance();
    // The toast tells the causes apart: with a network it is the login or the backend that is
    // wanting, hence NOTLOGGEDINMESSAGE, and otherwise CHECKCONNECTION.
    if (!Game::isConnectedToInternet() || !backend || !backend->loggedInToCurrentSession()) {
        DialogBox::ShowToastMessage(
            Loc(Game::isConnectedToInternet() ? LKeys::NOTLOGGEDINMESSAGE : LKeys::CHECKCONNECTION), 2.0f);
        return;
    }
    // The window is not shown from here: CheckForDailyRewards passes this true on to
    // DailyRewardsInterface::Init as openAnyway.
    CheckForDailyRewards(true);
}

void IntroScreenUIController::ShowUserReportingWindow() {
    if (!CheckIfConnectedToInternet()) return;
    // Set at each opening, so the hints follow a language changed since the last one.
    _feedbackSubject->SetPlaceholder(Loc(LKeys::WRITETITLE));
    _feedbackDescription->SetPlaceholder(Loc(LKeys::WRITEDESCRIPTION));
    OpenWindowOrSayUnavailable(UIWindows::FeebackWindow);
}

void IntroScreenUIController::SubmitFeedback() {
    // The tests run from the form outwards: empty fields, length, network, login. Trimming comes
    // first, so a subject made of blanks counts as empty and padding does not help a short
    // description over the limit.
    const std::string subject = Trimmed(_feedbackSubject->text());
    const std::string description = Trimmed(_feedbackDescription->text());
    if (subject.empty() || description.empty()) {
        ShowAlert(LKeys::FILLALLTHEDETAILS);
        return;
    }
    // Measured in characters, not bytes, so accented letters are not counted twice: "été" counts
    // as 3 although it takes 5 bytes.
    if (Characters(description) < kFeedbackMinimumCharacters) {
        ShowAlert(LKeys::DESCRPTOOSHORT);
        return;
    }
    // Sending needs this run's login; the form itself only needs the network.
    if (!CheckIfConnectedToInternet() || !CheckIfLoggedInToCurrentSession()) return;
    BackendManager* backend = BackendManager::instance();
    if (!backend) return;
    // Raised only after the backend is known to exist, because the callback of SubmitReport is
    // what takes it down again.
    DialogBox::ShowLoadingScreen(Loc(LKeys::PLEASEWAIT));
    engine::Handle<IntroScreenUIController> self(this);
    backend->SubmitReport(subject, description, [self](bool success) {
        // Done before the controller is tested: the loading screen belongs to DialogBox and must
        // come down even when this controller is gone. While it is up, HandleBack ignores the back
        // key.
        DialogBox::HideLoadingScreen();
        IntroScreenUIController* me = self.get();
        if (!me) return;
        if (!success) {
            // The text stays in the form, to be sent again.
            me->ShowAlert(LKeys::SOMETHINGWENTWRONG);
            return;
        }
        // Emptied after a success, or the next opening of the form would offer the report already
        // sent.
        me->_feedbackSubject->SetText("");
        me->_feedbackDescription->SetText("");
        me->HideWindow(UIWindows::FeebackWindow);
        DialogBox::ShowToastMessage(Loc(LKeys::THANKSFORFEEDBACK), 2.0f);
    });
}

void IntroScreenUIController::ShowTitleNewsWindow() {
    if (!CheckIfConnectedToInternet() || !CheckIfLoggedInToCurrentSession()) return;
    engine::Handle<IntroScreenUIController> self(this);
    DialogBox::ShowLoadingScreen(Loc(LKeys::FETCHINGNEWS), true, [self] {
        if (self) self->HideWindow(UIWindows::TitleNewsWindow);
    });
    // The window comes in with empty texts, the request goes out once it is fully shown, and the
    // answer either fills the two labels or leads to a dialog that closes the window.
    ShowWindow(
        UIWindows::TitleNewsWindow,
        [self] {
            if (!self) return;
            // Emptied as the window appears, so that news from an earlier opening is not read
            // while the new request runs.
            self->_titleNewsTitleText->SetText("");
            self->_titleNewsBodyText->SetText("");
        },
        [self] {
            BackendManager* backend = BackendManager::instance();
            if (!self || !backend) return;
            backend->FetchTitleNews([self](bool success, const std::string& title, const std::string& body) {
                IntroScreenUIController* me = self.get();
                if (!me) return;
                if (success) {
                    me->_titleNewsTitleText->SetText(title);
                    me->_titleNewsBodyText->SetText(body);
                    DialogBox::HideLoadingScreen();
                    return;
                }
                // The loading screen goes before the dialog comes, because HandleBack returns
                // early while one is showing and the back key must be able to dismiss the dialog.
                DialogBox::HideLoadingScreen();
                // Both flags are ignored: however the dialog ends, the window has nothing to show
                // and is closed.
                DialogBox::Show(Loc(LKeys::ALERT), Loc(LKeys::NONEWS), Loc(LKeys::OK), [self](bool, bool) {
                    if (self) self->HideWindow(UIWindows::TitleNewsWindow);
                });
            });
        });
}

// Builds the text from its arguments alone. An empty message, as when there is no backend, just
// leaves blank lines before "Thanks."
std::string IntroScreenUIController::ShareGameText(const std::string& gameTitle, const std::string& message) {
    return "Hey!\nI want to play " + gameTitle + " with you! \n Please download and install the game.\n" +
           message + "\n\nThanks.";
}

// Unlike ShareGameText, this one tells the friend which buttons to tap. roomName goes in unchanged
// after "code: ", as it is what the friend has to type.
std::string IntroScreenUIController::ShareRoomText(const std::string& gameTitle, const std::string& message,
                                                   const std::string& roomName) {
    return "Hey!\nI want to play " + gameTitle + " with you!\n Please download and install the game.\n" +
           message +
           "\nAfter installing the game, tap on Play with Friends button and tap Join button and enter this "
           "Room "
           "code: " +
           roomName + "\n\nThanks.";
}

void IntroScreenUIController::Share(const std::string& text, const std::string& subject) {
    // The desktop has no share sheet: the device puts the text on the clipboard, to be pasted
    // anywhere, and the toast says so.
    app()->device().Share(text, subject);
    DialogBox::ShowToastMessage(Loc(LKeys::SHARECOPIED), 2.0f);
}

void IntroScreenUIController::ShareTheGame() {
    if (!CheckIfConnectedToInternet()) return;
    BackendManager* backend = BackendManager::instance();
    // Logged at the tap, ahead of the sharing. Without a backend the text is still shared, with an
    // empty platforms message.
    if (backend) backend->LogEvent(GameEvents::ShareGame, {"ShareGame", "true"});
    const std::string message = backend ? backend->shareUrlAvailablePlatformsMessage() : std::string();
    const std::string& title = GameSkinData::gameSkin().currentGameData().gameTitle;
    Share(ShareGameText(title, message),
          PlayerProfile::playerName() + " wants to play " + title + " with you");
}

void IntroScreenUIController::SharePrivateRoomCode() {
    if (!CheckIfConnectedToInternet()) return;
    BackendManager* backend = BackendManager::instance();
    const std::string message = backend ? backend->shareUrlAvailablePlatformsMessage() : std::string();
    const std::string& title = GameSkinData::gameSkin().currentGameData().gameTitle;
    // The room code is read from the game's globals at the moment of the tap, so the room must
    // have its name by then.
    Share(ShareRoomText(title, message, Game::globals().roomName),
          PlayerProfile::playerName() + " wants to play " + title + " with you");
}

// ---------------------------------------------------------------------------------------------
// Cross-promotion

void IntroScreenUIController::CheckForKuzoAds() {
    // Passes on launches 7, 14, 21 and so on. Launch 0 would also satisfy launch % 7 == 0, so the
    // launch < 2 test is what keeps it out. The showedKuzoAds flag keeps a later call from
    // starting the promotion again.
    const int launch = PlayerPreference::launchCount();
    if (IsAnyWindowOpen() || launch < 2 || launch % 7 != 0 || !Game::isConnectedToInternet() ||
        Game::globals().showedKuzoAds)
        return;
    // Set before any data is looked at, so a promotion that turns out empty or fails to download
    // is not tried again while the flag stands.
    Game::globals().showedKuzoAds = true;
    // The lambda holds a plain this, so the subscription is kept in _checkOut, which OnDestroy
    // resets.
    _checkOut = _checkOutButton->onButtonPressAction.Subscribe([this] { OnVisitKuzoAdsButtonTap(); });
    BackendManager* backend = BackendManager::instance();
    if (backend && !backend->crossPromotionDataJSON().empty()) FetchKuzoAdData();
}

void IntroScreenUIController::FetchKuzoAdData() {
    // Works in three hops: the JSON is read here, a worker thread downloads and saves the picture,
    // and the dispatcher's queue brings the result back to the controller, which shows the window
    // if nothing else is on screen.
    BackendManager* backend = BackendManager::instance();
    MainThreadDispatcher* dispatcher = MainThreadDispatcher::instance();
    if (!backend || !dispatcher) return;
    // The last argument turns parse exceptions off. Malformed text gives a discarded value, which
    // is_object() rejects together with arrays and plain values.
    const nlohmann::json data = nlohmann::json::parse(backend->crossPromotionDataJSON(), nullptr, false);
    if (!data.is_object()) {
        engine::Log::Warning("menu: the cross-promotion data is not a JSON object");
        return;
    }
    // A missing key and a value that is not a string both give an empty text, so one empty() test
    // covers them.
    auto text = [&](const char* key) {
        auto it = data.find(key);
        return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    _downloadURL = text("androidappurl");
    const std::string picture = text("picurlandroid");
    const auto show = data.find("showad");
    // Accepts the JSON value true or the exact string "true"; "True", 1 or a missing key count as
    // off.
    const bool showAd = show != data.end() && ((show->is_boolean() && show->get<bool>()) ||
                                               (show->is_string() && show->get<std::string>() == "true"));
    if (!showAd || picture.empty()) return;
    // Downloaded on a worker thread; the picture is kept in the data folder and shown from there.
    const std::filesystem::path folder = app()->dataDir() / "downloads";
    // The counter gives each download of this controller its own file name, starting with
    // crosspromotion-1; the picture's extension is added when it is saved.
    const std::string name = "crosspromotion-" + std::to_string(++_promotionDownloads);
    // Shared ownership lets the worker thread enqueue its result even if the dispatcher is gone by
    // then.
    std::shared_ptr<DispatchQueue> queue = dispatcher->queue();
    engine::Handle<IntroScreenUIController> self(this);
    // The thread is detached and may outlast this call, so it captures everything by value. The
    // controller's handle is only carried along here; it is tested in the queued function, not on
    // the worker.
    std::thread([queue, self, picture, folder, name] {
        auto fetched = http::FetchPicture(picture);
        std::string sprite;
        std::string why;
        if (fetched) {
            // An error in making the folder is left in ec instead of being thrown on the worker
            // thread; the file then fails to open and the flush test below reports it.
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            const std::filesystem::path file = folder / (name + fetched.value().extension);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(fetched.value().bytes.data(),
                      static_cast<std::streamsize>(fetched.value().bytes.size()));
            // Flushing pushes the buffered bytes out before the result is judged, so a failed open
            // or write ends in the else branch and no sprite name is made.
            if (out.flush())
                sprite = "data:downloads/" + file.filename().string();
            else
                why = "not saved to " + file.string();
        } else {
            why = fetched.error().message;
        }
        queue->Enqueue([self, sprite, why] {
            IntroScreenUIController* me = self.get();
            if (!me) return;
            // An empty sprite stands for failure, whether in the download or in the saving; why
            // holds the cause.
            if (sprite.empty()) {
                engine::Log::Warning("menu: no cross-promotion picture: " + why);
                return;
            }
            me->_adBannerImage->SetSprite(sprite);
            // The download took time, and the player may have opened a window or a dialog since
            // CheckForKuzoAds looked, so the screen is tested again. With no download address the
            // button would have nowhere to lead.
            if (me->IsAnyWindowOpen() || DialogBox::showingDialog() || DialogBox::showingLoadingScreen() ||
                me->_downloadURL.empty())
                return;
            if (BackendManager* manager = BackendManager::instance())
                manager->LogEvent(GameEvents::ShowKuzoAdLink, {"ShowKuzoAdLink", me->_downloadURL});
            me->ShowKuzoWindow();
        });
    }).detach();
}

void IntroScreenUIController::ShowKuzoWindow() {
    ShowWindow(UIWindows::KuzoAdsWindow);
}

void IntroScreenUIController::OnVisitKuzoAdsButtonTap() {
    // Dropped first, so a further tap while the window is closing does not log and open the page
    // again.
    _checkOut.Reset();
    if (BackendManager* backend = BackendManager::instance())
        backend->LogEvent(GameEvents::VisitKuzoAdLink, {"VisitKuzoAdLink", _downloadURL});
    if (auto opened = app()->device().OpenURL(_downloadURL); !opened)
        engine::Log::Warning("menu: promoted game's page not opened: " + opened.error().message);
    HideWindow(UIWindows::KuzoAdsWindow);
}

// ---------------------------------------------------------------------------------------------
// Store pages

void IntroScreenUIController::ShowMoreGamesWindow() {
    if (!CheckIfConnectedToInternet()) return;
    const GameData& config = GameSkinData::gameSkin().currentGameData();
    // The config chooses between two address forms: with the ID Studio1 the path is
    // /store/apps/developer?id=Studio1 or /store/apps/dev?id=Studio1.
    const std::string word = config.baseGoogleLink == BaseGoogleLink::developer ? "developer" : "dev";
    const std::string url =
        "https://" + appStoreHost + "/store/apps/" + word + "?id=" + config.androidDeveloperID;
    if (auto opened = app()->device().OpenURL(url); !opened)
        engine::Log::Warning("menu: developer page not opened: " + opened.error().message);
}

void IntroScreenUIController::GetIosMoreGamesURL(bool openLink) {
    // Asks the lookup service on a worker thread for the developer page that belongs to iosAPPID
    // and keeps it in _iosDeveloperUrl. InitApp passes openLink as false, which stores the address
    // without opening it. With no lookup address, ID or dispatcher nothing is started.
    MainThreadDispatcher* dispatcher = MainThreadDispatcher::instance();
    const std::string& id = GameSkinData::gameSkin().currentGameData().iosAPPID;
    if (appStoreLookupAddress.empty() || id.empty() || !dispatcher) return;
    std::string query;
    // Percent-encodes the ID byte by byte. A slash is 0x2F, so c >> 4 is 2 and c & 15 is 15, which
    // gives %2F. The bytes must be unsigned, since a negative value is not valid for isalnum nor
    // as an index.
    for (unsigned char c : id) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            query += static_cast<char>(c);
        else
            query += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    const std::string url = appStoreLookupAddress + "/lookup?id=" + query;
    std::shared_ptr<DispatchQueue> queue = dispatcher->queue();
    engine::Handle<IntroScreenUIController> self(this);
    std::thread([queue, self, url, openLink] {
        auto answer = http::FetchJson(url);
        std::string found;
        std::string why;
        // The tests in the next condition guard one another from left to right: a const JSON value
        // may not be indexed with a key it lacks, nor an empty array at 0, so each contains() and
        // empty() must stand before its []. A miss at any level ends in the else branch.
        if (!answer) {
            why = answer.error().message;
        } else if (const nlohmann::json& body = answer.value();
                   body.is_object() && body.contains("results") && body["results"].is_array() &&
                   !body["results"].empty() && body["results"][0].is_object() &&
                   body["results"][0].contains("artistViewUrl") &&
                   body["results"][0]["artistViewUrl"].is_string()) {
            found = body["results"][0]["artistViewUrl"].get<std::string>();
        } else {
            why = "no developer page in the answer";
        }
        queue->Enqueue([self, found, why, openLink] {
            IntroScreenUIController* me = self.get();
            if (!me) return;
            if (found.empty()) {
                engine::Log::Warning("menu: developer page lookup: " + why);
                return;
            }
            me->_iosDeveloperUrl = found;
            // The address is kept whatever its form, but it reaches the device only with a web
            // scheme; anything else in the answer is not opened.
            const bool web = found.starts_with("https://") || found.starts_with("http://");
            if (openLink && web)
                if (auto opened = me->app()->device().OpenURL(found); !opened)
                    engine::Log::Warning("menu: developer page not opened: " + opened.error().message);
        });
    }).detach();
}

// ---------------------------------------------------------------------------------------------
// The rating request

std::string IntroScreenUIController::StorePageURL() const {
    // Joins the configured store address with the app's package identifier; a failure becomes an
    // empty string.
    auto address = StorePage::DetailsAddress(GameSkinData::gameSkin().currentGameData().storeDetailsURL,
                                             app()->options().packageIdentifier);
    return address ? address.value() : std::string();
}

void IntroScreenUIController::Rate() {
    // A player who said Yes to enjoying the game gets the rating request, one not asked yet is
    // asked that first, and one who said No is left alone until the reset below. An open window
    // puts the whole matter off.
    if (IsAnyWindowOpen()) return;
    const int launch = PlayerPreference::launchCount();
    // Every 20th launch a player who said No is asked again.
    if (launch >= 2 && launch % 20 == 0 && PlayerPreference::askedOnceIfEnjoyingTheGame() &&
        !PlayerPreference::didRate() && !PlayerPreference::enjoyingTheGame())
        PlayerPreference::SetAskedOnceIfEnjoyingTheGame(false);
    // Passes on launches 5, 10, 15, 20 and so on. As 20 is also a multiple of 5, a player whose
    // answer was just reset above is asked in this same call. Launch 0 divides by 5 too and is
    // kept out by launch < 2.
    if (launch < 2 || launch % 5 != 0 || !Game::isConnectedToInternet() || PlayerPreference::didRate())
        return;
    // ContinueToMainMenu schedules this method each time the menu is shown, so the flag in the
    // globals keeps the dialogs from coming back with it.
    if (Game::globals().didShowRateUsDialog) return;
    Game::globals().didShowRateUsDialog = true;
    if (PlayerPreference::enjoyingTheGame()) {
        ShowRateUsRequestDialog();
        return;
    }
    // Asked before and not enjoying means that the answer was No.
    if (PlayerPreference::askedOnceIfEnjoyingTheGame()) return;
    engine::Handle<IntroScreenUIController> self(this);
    DialogBox::Show(
        app()->options().productName, Loc(LKeys::AREYOUENJOYING), Loc(LKeys::YES), Loc(LKeys::NO),
        [self](bool yes, bool didCancel) {
            // The back key leaves every rating preference as it was.
            if (didCancel) return;
            PlayerPreference::SetAskedOnceIfEnjoyingTheGame(true);
            PlayerPreference::SetEnjoyingTheGame(yes);
            if (BackendManager* backend = BackendManager::instance())
                backend->LogEvent(GameEvents::EnjoyingTheGame, {"enjoying", yes ? "True" : "False"});
            IntroScreenUIController* me = self.get();
            if (!me) return;
            // A No leads to the feedback form instead of the store.
            if (!yes) {
                me->ShowUserReportingWindow();
                return;
            }
            // The pause lets this dialog go before the next one comes. The lambda can hold the
            // plain pointer because OnDestroy cancels the call by its name, so the name must stay
            // the same in both places.
            me->InvokeDelayed("ShowRateUsRequestDialog", 1.0, [me] { me->ShowRateUsRequestDialog(); });
        });
}

void IntroScreenUIController::ShowRateUsRequestDialog() {
    engine::Handle<IntroScreenUIController> self(this);
    DialogBox::Show(app()->options().productName, Loc(LKeys::RATEUSREQUEST), Loc(LKeys::RATENOW),
                    Loc(LKeys::LATER), [self](bool rate, bool didCancel) {
                        // Later and the back key both count as not now and are logged as False.
                        // didRate stays unset, so Rate can ask again on a later launch.
                        const bool now = rate && !didCancel;
                        if (BackendManager* backend = BackendManager::instance())
                            backend->LogEvent(GameEvents::RateUs, {"RateUs", now ? "True" : "False"});
                        if (now && self) self->RateNow();
                    });
}

void IntroScreenUIController::RateNow() {
    if (!CheckIfConnectedToInternet()) return;
    // Set as soon as the player agrees to go to the store, since nothing here learns whether a
    // rating was left; Rate stops asking from then on.
    PlayerPreference::SetDidRate(true);
    if (auto opened = app()->device().OpenURL(StorePageURL()); !opened)
        engine::Log::Warning("menu: store page not opened: " + opened.error().message);
}

}  // namespace varn
