// The phase timer and what a time-out does, the match state text a returning device receives,
// and typed questions and answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ui/InputField.h"
#include "src/match/GameSnapshot.h"
#include "src/match/MatchScreenLook.h"
#include "tests/src/match/engine_match_support.h"

namespace varn::testing {
namespace {

// Gives the filled share of a tile's ring, from 1 for full to 0 for empty. "Host" is the local
// player's tile and "ParticipantN" are the others, counted from the next seat. It throws on a
// missing ring because a function that returns a value cannot use ASSERT; the test framework
// reports the exception as a failure.
float Ring(MatchDevice& d, const std::string& tile) {
    const auto* ring =
        d.Node("Canvas/GameScreen/Table/" + tile + "/TimerIndicator").GetComponent<engine::Image>();
    if (!ring) throw std::runtime_error("no ring on " + tile);
    return ring->fillAmount();
}

TEST(EngineTimer, CountsDownOnTheLabelAndTheRingsOfTheSeatsThatMustAct) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(4, 1);
    d.Call([](VarnGameManager& m) {
        // The length of the phase is set before StartTimer, so that the count begins at 30.
        m.TimerEachRound = 30;
        m.StartTimer();
    });
    d.Step();
    // The label drops the fraction: one frame after the start a little less than 30 s is left,
    // which reads as 29.
    EXPECT_EQ(d.Text("Canvas/GameScreen/TimerLabel"), "29 sec");
    // State 0: only the Czar (seat 0, after seats 2 and 3 from seat 1) has a running ring.
    d.RunFor(15);
    // 15 of 30 s are gone, which leaves half the ring. The tolerance of 0.01 stands for 0.3 s and
    // takes in the single frame stepped before.
    EXPECT_NEAR(Ring(d, "Participant2"), 0.5f, 0.01f);
    EXPECT_EQ(Ring(d, "Host"), 0.0f);
    EXPECT_EQ(Ring(d, "Participant0"), 0.0f);

    // State 1: every seat but the Czar's.
    d.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); });
    // The new phase starts from the full 30 s, so 3 s leave 27 / 30 = 0.9. Had the old count gone
    // on, about 12 s would be left and the rings would stand near 0.4.
    d.RunFor(3);
    EXPECT_NEAR(Ring(d, "Host"), 0.9f, 0.01f);
    EXPECT_NEAR(Ring(d, "Participant0"), 0.9f, 0.01f);
    EXPECT_NEAR(Ring(d, "Participant1"), 0.9f, 0.01f);
    EXPECT_EQ(Ring(d, "Participant2"), 0.0f);

    // 3 + 26.5 = 29.5 s of this phase are gone. The half second left reads as "0 sec", so a zero
    // on the label does not yet mean that the time is up.
    d.RunFor(26.5);
    EXPECT_EQ(d.Text("Canvas/GameScreen/TimerLabel"), "0 sec");
    // This device is not the master client: at zero it clears the timer and waits for the
    // master's time-out message; its player does not act on its own.
    d.RunFor(1);
    EXPECT_FALSE(d.gm().EnableTimer);
    EXPECT_EQ(d.Text("Canvas/GameScreen/TimerLabel"), "");
    EXPECT_EQ(Ring(d, "Host"), 0.0f);
    EXPECT_EQ(d.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
}

TEST(EngineTimer, TheRingTurnsRedInTheLastSecondsAndWhiteForTheNextPhase) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(4, 1);
    d.Call([](VarnGameManager& m) {
        m.TimerEachRound = 30;
        m.StartTimer();
    });
    const auto color = [&](const std::string& tile) {
        const auto* ring =
            d.Node("Canvas/GameScreen/Table/" + tile + "/TimerIndicator").GetComponent<engine::Image>();
        if (!ring) throw std::runtime_error("no ring on " + tile);
        return ring->color();
    };
    const engine::Color warm = MatchScreenLook::RingColor(0);
    // If the two colours were equal, the checks below could not tell a calm ring from a warning
    // one.
    ASSERT_NE(warm, engine::Color::White());
    // The two readings, 30 - 19 = 11 s and 30 - 21 = 9 s, lie on either side of the change. The
    // exact second at which the colour turns is left open.
    d.RunFor(19);  // 11 s left on the Czar's ring (seat 0)
    EXPECT_EQ(color("Participant2"), engine::Color::White());
    d.RunFor(2);  // 9 s left
    EXPECT_EQ(color("Participant2"), warm);
    // The next phase starts the rings again from full, and calm.
    d.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); });
    d.Step();
    EXPECT_EQ(color("Participant2"), engine::Color::White());
    EXPECT_EQ(color("Host"), engine::Color::White());
}

TEST(EngineTimer, ATimeOutActsForThePlayerWhoseTurnItIs) {
    // Each case seats the player, brings the match to a state with setUp, and names the state
    // expected after one time-out. Where the player has nothing to do, that state is the one setUp
    // ended in, so a time-out that acted out of turn would show.
    struct Case {
        const char* what;
        int localSeat;
        std::function<void(VarnGameManager&)> setUp;
        GameState after;
    };
    const Case cases[] = {
        {"Czar in state 0 posts the deck's first question", 0, [](VarnGameManager&) {},
         GameState::PlayersYetToSubmitAnswers},
        {"a player in state 1 submits a card of the hand", 1,
         [](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); }, GameState::WaitingForOthersToAnswer},
        {"the Czar in state 1 waits for the answers", 0,
         [](VarnGameManager& m) {
             // The Czar's device posts through these two calls, in this order. Other seats learn
             // of the question through HostPickedAQuestion, which is why their cases start with
             // that call.
             m.OnOpenQuestion();
             m.OnPickedAQuestion();
         },
         GameState::PlayersYetToSubmitAnswers},
        {"a player who answered waits", 1,
         [](VarnGameManager& m) {
             m.HostPickedAQuestion("Q0");
             // Selecting only chooses the card; OnConfirmAnswer submits it and moves this player
             // to the waiting state.
             m.SelectedCard("A10");
             m.OnConfirmAnswer();
         },
         GameState::WaitingForOthersToAnswer},
        {"the Czar in state 3 picks a winner", 0,
         [](VarnGameManager& m) {
             m.OnOpenQuestion();
             m.OnPickedAQuestion();
             // With three seats and seat 0 as Czar, two answers are all that can come. The second
             // one opens the choice of a winner, so leaving one out would test a different state.
             m.ParticipantPickedAnAnswer("A10", 1);
             m.ParticipantPickedAnAnswer("A20", 2);
         },
         GameState::WinnerDeclared},
        {"a player in state 3 waits for the Czar", 1,
         [](VarnGameManager& m) {
             m.HostPickedAQuestion("Q0");
             m.ParticipantPickedAnAnswer("A10", 1);
             m.ParticipantPickedAnAnswer("A20", 2);
         },
         GameState::HostHasToDecideWinner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchDevice d(PlayModes::Offline);
        d.StartWithoutNetwork(3, c.localSeat);
        // The setup runs after the match has started, since its calls need the dealt decks and
        // seats.
        d.Call(c.setUp);
        d.Call([](VarnGameManager& m) { m.OnTimedOut(); });
        EXPECT_EQ(d.gm().CurrentGameState, c.after);
        if (c.after == GameState::WinnerDeclared) {
            // Which answer wins is not fixed, so the check adds both scores: exactly one point
            // must have been given, to seat 1 or to seat 2.
            const int total = d.gm().Players[1].Score + d.gm().Players[2].Score;
            EXPECT_EQ(total, 1);
        }
    }
    // The posted question on a time-out in state 0 is the deck's first, even over a typed one.
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 0);
    d.Call([](VarnGameManager& m) {
        m.OnOpenQuestion();
        // The typed text is in the field but has not been sent. When the time runs out it is
        // passed over and the card shows Q0.
        m.QuestionInputField->SetText("My own question");
        m.OnTimedOut();
    });
    EXPECT_EQ(d.Text("Canvas/GameScreen/QuestionCard/Text"), "Q0");
}

TEST(EngineTimer, ATimeOutPlaysTheAnswerThePlayerTypedWhenItIsCompleteAndClosesThePanel) {
    // The text that cannot travel holds "@@@", which the match state text puts between a seat and
    // its answer. "A spoon!!" is playable because only three exclamation marks in a row separate
    // two answers there.
    struct Case {
        const char* what;
        std::string typed;
        bool played;  // the typed text goes, not a card of the hand
    };
    const Case cases[] = {
        {"a typed answer", "A spoon!!", true},
        {"a typed answer with accents", "Jürgen's café", true},
        {"nothing typed", "", false},
        {"only spaces", "   ", false},
        {"an answer that cannot travel", "a@@@b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchDevice d(PlayModes::Offline);
        d.StartWithoutNetwork(3, 1);
        d.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); });
        d.Step();
        // Typed as a player does: into the field (at the end of the hand, scrolled to), then
        // the keys; the time runs out before the field is left or the panel's button is pressed.
        d.Call([](VarnGameManager& m) { m.AnswerInputField->ActivateInputField(); });
        // The text goes through the app's key input and not through SetText, so the field is still
        // being edited when the time runs out.
        d.Call([&](VarnGameManager&) { d.device.app.input().TypeText(c.typed); });
        d.Step();
        // The case depends on this: had the field lost its focus already, the time-out would no
        // longer meet an unfinished answer.
        ASSERT_TRUE(d.gm().AnswerInputField->isFocused());
        d.Call([](VarnGameManager& m) { m.OnTimedOut(); });
        d.RunFor(0.5);
        // Typed or not, the player ends up having answered; the cases differ only in which text
        // was submitted.
        EXPECT_EQ(d.gm().CurrentGameState, GameState::WaitingForOthersToAnswer);
        const std::vector<std::string>& hand = d.gm().Match.Hand;
        if (c.played) {
            EXPECT_EQ(d.gm().SelectedAnswer, c.typed);
        } else {
            // Without a usable typed text some card of the hand must go. Which one is left open,
            // so only its presence in the hand is checked.
            EXPECT_NE(std::find(hand.begin(), hand.end(), d.gm().SelectedAnswer), hand.end())
                << d.gm().SelectedAnswer << " is no card of the hand";
        }
        EXPECT_FALSE(d.Shown("Canvas/GameScreen/AnswerConfirmScreen")) << "the panel closes";
        EXPECT_FALSE(d.gm().AnswerInputField->isFocused());
        // A tap elsewhere afterwards (the field's end of editing) reopens nothing.
        d.Tap("Canvas/GameScreen/QuestionCard");
        d.RunFor(0.2);
        EXPECT_FALSE(d.Shown("Canvas/GameScreen/AnswerConfirmScreen"));
    }
}

TEST(EngineMatchState, WritesTheMatchAsTheStateTextAndAReturningDeviceAppliesIt) {
    MatchDevice master(PlayModes::Offline);
    // Seats 1 and 3 are played by the computer, and they are the two marked True in the text
    // below.
    master.StartWithoutNetwork(4, 0, {1, 3});
    master.Call([](VarnGameManager& m) {
        m.OnOpenQuestion();
        // The quotes and the backslash must be escaped in the state text and come back unchanged
        // on the returning device.
        m.QuestionInputField->SetText("Say \"cheese\" \\ now");
        m.OnCustomQuestionEntered();
        m.OnPickedAQuestion();
        m.ParticipantPickedAnAnswer("A10", 1);
        m.ParticipantPickedAnAnswer("A21", 2);
        m.Players[0].Score = 1;
        m.Players[2].Score = 2;
        m.Timer = 21.5f;
        m.CurrentGameState = GameState::WaitingForOthersToAnswer;  // as if the master had answered
    });
    // PlayersData lists the seats in order as score@computer, joined by "-": seat 2 with two
    // points and a person gives "2@False". Answers are written as seat@@@text, joined by "!!!".
    // The deck of 40 counts 39 because the Czar's device gives up its first question even for a
    // typed one.
    const std::string text = master.gm().GetLatestGameState();
    EXPECT_EQ(
        text,
        "{\"GameData\":[{\"RoundNumber\":0},{\"Timer\":21.5},{\"QuestionCount\":39},{\"AnswerCount\":1200},"
        "{\"PlayersData\":\"1@False-0@True-2@False-0@True\"},{\"GameState\":2},"
        "{\"QuestionAsked\":\"Say \\\"cheese\\\" \\\\ now\"},{\"AnswersPosted\":\"1@@@A10!!!2@@@A21\"}]}");

    // Seat 3 comes back with its own decks, four questions longer than the master's now.
    MatchDevice back(PlayModes::Offline);
    back.StartWithoutNetwork(4, 3, {}, 43);
    // The whole text is applied in this one call, and no frame runs before the checks. That is why
    // the timer can still be compared with 21.5 at the end.
    ASSERT_TRUE(back.gm().ParseLatestGameData(text));
    VarnGameManager& gm = back.gm();
    EXPECT_EQ(gm.Questions.size(), 39u);
    // The count in the text decides how many leave: 43 - 39 = 4, so Q0 to Q3 go and Q4 comes
    // first.
    EXPECT_EQ(gm.Questions.front(), "Q4") << "the first entries are dropped";
    EXPECT_EQ(gm.Players[2].Score, 2);
    EXPECT_TRUE(gm.Players[1].IsAI);
    EXPECT_TRUE(gm.Players[3].IsAI) << "the master's computer played this seat while it was away";
    EXPECT_EQ(back.Text("Canvas/GameScreen/Table/Participant0/Score"), "1");  // seat 0, after seat 3
    EXPECT_EQ(back.Text("Canvas/GameScreen/QuestionCard/Text"), "Say \"cheese\" \\ now");
    // The cards keep the order of the text, so index 1 is the answer of seat 2.
    ASSERT_EQ(gm.AnsweredCards().size(), 2u);
    EXPECT_EQ(gm.AnsweredCards()[1]->GetAnswer(), "A21");
    // Seat 3 has not answered: the master's state 2 is state 1 here, with the hand to choose from.
    EXPECT_EQ(gm.CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_TRUE(back.Shown("Canvas/GameScreen/AnswersScrollView"));
    EXPECT_EQ(back.Tip(), "Tap on the best Answer.");
    EXPECT_TRUE(gm.EnableTimer);
    EXPECT_FLOAT_EQ(gm.Timer, 21.5f);
}

TEST(EngineMatchState, ATextThatDoesNotReadChangesNothing) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 1);
    d.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); });
    // The match is compared through its own state text, which covers the scores, seats, counts,
    // timer, question and answers in one string.
    const std::string before = d.gm().GetLatestGameState();
    // The texts fail for different reasons: no entries, no JSON, a seat too many, and a game state
    // of 9 with the right number of seats. The last two carry a round and card counts unlike this
    // match, so applying even a part of them would change the text compared below.
    for (const std::string& bad : {
             std::string("{\"GameData\":[]}"),
             std::string("not json"),
             // four seats for a match of three
             std::string(
                 "{\"GameData\":[{\"RoundNumber\":3},{\"Timer\":1},{\"QuestionCount\":1},{\"AnswerCount\":1},"
                 "{\"PlayersData\":\"1@False-0@True-2@False-0@True\"},{\"GameState\":1},"
                 "{\"QuestionAsked\":\"Q\"},{\"AnswersPosted\":\"\"}]}"),
             std::string(
                 "{\"GameData\":[{\"RoundNumber\":3},{\"Timer\":1},{\"QuestionCount\":1},{\"AnswerCount\":1},"
                 "{\"PlayersData\":\"1@False-0@True-2@False\"},{\"GameState\":9},"
                 "{\"QuestionAsked\":\"Q\"},{\"AnswersPosted\":\"\"}]}"),
         }) {
        EXPECT_FALSE(d.gm().ParseLatestGameData(bad)) << bad;
        // Checked after each text, so a change is reported with the text that caused it. No frame
        // runs in between, so the timer does not move either.
        EXPECT_EQ(d.gm().GetLatestGameState(), before);
    }
}

TEST(EngineTypedCards, ATypedQuestionIsPostedAsTypedAndTheDecksFirstStillLeaves) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 0);
    d.Tap("Canvas/GameScreen/QuestionBank");
    // Setting the text is enough to show it on the card; nothing is posted until the send button
    // is tapped.
    d.Call([](VarnGameManager& m) { m.QuestionInputField->SetText("Why is the fridge ___?"); });
    EXPECT_EQ(d.Text("Canvas/GameScreen/QuestionCard/Text"), "Why is the fridge ___?");
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/QuestionCard/Options/PremadeButton"));
    // The premade button puts the deck's question back, and typing again replaces it.
    d.Tap("Canvas/GameScreen/QuestionCard/Options/PremadeButton");
    EXPECT_EQ(d.Text("Canvas/GameScreen/QuestionCard/Text"), "Q0");
    d.Call([](VarnGameManager& m) { m.QuestionInputField->SetText("Why is the fridge ___?"); });
    d.Tap("Canvas/GameScreen/QuestionCard/Options/SendButton");
    EXPECT_EQ(d.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_EQ(d.Text("Canvas/GameScreen/QuestionCard/Text"), "Why is the fridge ___?");
    // Q0 is used up on the Czar's device although the typed text went in its place.
    EXPECT_EQ(d.gm().Questions.front(), "Q1");

    // The other devices do not hold the typed text, so they drop nothing.
    MatchDevice other(PlayModes::Offline);
    other.StartWithoutNetwork(3, 1);
    other.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Why is the fridge ___?"); });
    EXPECT_EQ(other.gm().Questions.size(), 40u);
}

TEST(EngineTypedCards, TypedAnswersThatCannotTravelAreRefusedOnTheTypingDevice) {
    struct Case {
        std::string typed;
        bool sent;
        std::string notice;
    };
    // Only the full separators are refused. "Wow!!! really" would be cut into two answers and
    // "a@@@b" would gain a second seat mark, while two exclamation marks or a lone "@" are read
    // back as plain text.
    const Case cases[] = {
        {"A spoon!!", true, ""},
        {"", false, "OOPS!: Cannot send something empty. Try something witty!"},
        {"Wow!!! really", false, "OOPS!: " + std::string(GameSnapshot::TransportRefusalMessage)},
        {"a@@@b", false, "OOPS!: " + std::string(GameSnapshot::TransportRefusalMessage)},
        {"an @ sign", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MatchDevice d(PlayModes::Offline);
        d.StartWithoutNetwork(3, 1);
        d.Call([&](VarnGameManager& m) {
            m.HostPickedAQuestion("Q0");
            m.AnswerInputField->SetText(c.typed);
            // Ending the edit opens the confirm panel with the text as typed, even when it is
            // empty or cannot be sent. The check comes with the submit button.
            m.OnCustomAnswerEntered();
        });
        EXPECT_TRUE(d.Shown("Canvas/GameScreen/AnswerConfirmScreen"));
        EXPECT_EQ(d.Text("Canvas/GameScreen/AnswerConfirmScreen/Card/AnswerLabel"), c.typed);
        d.Tap("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton");
        // A refusal leaves the state as it was, so the player can still send another answer in the
        // same phase.
        EXPECT_EQ(d.gm().CurrentGameState,
                  c.sent ? GameState::WaitingForOthersToAnswer : GameState::PlayersYetToSubmitAnswers);
        if (!c.sent) {
            EXPECT_EQ(d.DialogShown(), c.notice);
        }
    }
}

}  // namespace
}  // namespace varn::testing
