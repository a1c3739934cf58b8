// The players' feedback: stored per title with who sent it, read newest first, refused when it
// is not text of the allowed length or comes without a session.
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using Reports = BackendFixture;

VARN_ON_EVERY_STORE(Reports);

TEST_P(Reports, FeedbackIsStoredWithItsSenderAndReadNewestFirst) {
    auto critic = Named("rp-a", "Critic");
    auto fan = Named("rp-b", "Fan");
    ASSERT_EQ(
        Call("reports/submit", {{"subject", "Decks"}, {"body", "More decks.\nDarker ones."}}, critic.ticket)
            .status,
        200);
    // Moves the clock on by a second so the two reports do not share a time, which gives the
    // newest-first check below a clear order.
    now += 1000;
    auto second = Call("reports/submit", {{"subject", "Thanks"}, {"body", "Great game"}}, fan.ticket);
    ASSERT_EQ(second.status, 200) << second.body.dump();
    EXPECT_TRUE(second.body["reportId"].is_number_integer());

    struct Case {
        const char* what;
        json body;
    } refused[] = {
        {"no subject", {{"body", "text"}}},
        {"empty subject", {{"subject", ""}, {"body", "text"}}},
        {"blank text", {{"subject", "S"}, {"body", "  \n "}}},
        {"subject on two lines", {{"subject", "a\nb"}, {"body", "text"}}},
        {"text too long", {{"subject", "S"}, {"body", std::string(2001, 'x')}}},
        {"text not a string", {{"subject", "S"}, {"body", 5}}},
    };
    // Each body has one fault and goes out with a valid ticket, so 1000 can only come from the
    // body.
    for (const auto& r : refused)
        EXPECT_EQ(Call("reports/submit", r.body, fan.ticket).code(), 1000) << r.what;
    // The body is acceptable here, so 1003 comes from the missing ticket alone.
    EXPECT_EQ(Call("reports/submit", {{"subject", "S"}, {"body", "B"}}).code(), 1003);

    // Read from the store itself, not through an operation. A size of 2 also shows that none of
    // the seven refused calls left a row.
    auto store = OpenStore();
    ASSERT_TRUE(store) << store.error().message;
    auto reports = store.value()->GetReports("VARN", 10);
    ASSERT_TRUE(reports) << reports.error().message;
    ASSERT_EQ(reports.value().size(), 2u);
    EXPECT_EQ(reports.value()[0].displayName, "Fan");
    EXPECT_EQ(reports.value()[0].subject, "Thanks");
    EXPECT_EQ(reports.value()[1].accountId, critic.accountId);
    EXPECT_EQ(reports.value()[1].body, "More decks.\nDarker ones.");
    EXPECT_TRUE(store.value()->GetReports("OTHER", 10).value().empty()) << "reports belong to their title";
}

TEST_P(Reports, OneAccountCannotSendReportsWithoutBound) {
    reportsPerAccount = {1.0 / 60, 3};  // 3 at once, then one a minute
    // The limit is set before the restart so that the service comes up with it.
    Restart();
    auto flood = Login("rp-flood");
    const json report = {{"subject", "Again"}, {"body", "and again"}};
    // The clock stands still through the loop, so nothing refills and these three calls empty the
    // account's bucket.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("reports/submit", report, flood.ticket).status, 200) << i;
    auto refused = Call("reports/submit", report, flood.ticket);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.code(), 1020);
    EXPECT_EQ(Call("reports/submit", report, Login("rp-other").ticket).status, 200) << "another account";
    // 60 seconds at 1/60 a second give back one report: the next call passes and the one after it
    // is refused again.
    now += 60'000;
    EXPECT_EQ(Call("reports/submit", report, flood.ticket).status, 200);
    EXPECT_EQ(Call("reports/submit", report, flood.ticket).code(), 1020);
    auto store = OpenStore();
    ASSERT_TRUE(store) << store.error().message;
    // Three at first, one from the other account and one after the refill make 5. The limit of 10
    // leaves room for a wrongly kept report to show.
    EXPECT_EQ(store.value()->GetReports("VARN", 10).value().size(), 5u) << "a refused report is not kept";
}

}  // namespace
}  // namespace varn::backend::test
