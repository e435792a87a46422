// Registration by list: rows bound by name to the handlers modules offer.
#include "script/Registration.h"
#include "script/Function.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void First(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(1); }
void Second(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(2); }

// reg_alpha appears in both lists with different handlers, so the catalogue's handling of a
// repeated name can be seen.
const BuiltinRow kOffered[] = {{"reg_alpha", First, 3}, {"reg_beta", Second, 1}};
const BuiltinRow kOfferedAgain[] = {{"reg_alpha", Second, 0}};

void OfferRows() { Builtin_AddRows(kOffered); }
void OfferAgain() { Builtin_AddRows(kOfferedAgain); }

class RegistrationTest : public ::testing::Test {
protected:
    // Emptying the table before and after keeps each test's Function_Count starting from 0.
    void SetUp() override { Function_Free(); }
    void TearDown() override { Function_Free(); }
};

}  // namespace

TEST_F(RegistrationTest, GatheringTakesRowsAwayFromTheTable)
{
    BuiltinCatalogue catalogue;
    // Gather runs each callback while the table is set aside: the table stays empty and the
    // catalogue holds reg_alpha once and reg_beta, 2 rows.
    catalogue.Gather(OfferRows);
    catalogue.Gather(OfferAgain);
    EXPECT_EQ(Function_Count(), 0);
    EXPECT_EQ(catalogue.Count(), 2u);
    ASSERT_NE(catalogue.Find("reg_alpha"), nullptr);
    EXPECT_EQ(catalogue.Find("reg_alpha")->handler, First);  // the first offer stays
    EXPECT_EQ(catalogue.Find("reg_gamma"), nullptr);
    // Afterwards modules register into the table again.
    OfferRows();
    EXPECT_EQ(Function_Count(), 2);
}

TEST_F(RegistrationTest, ListRowsKeepTheirOrderAndCountAndFallBackToTheSharedHandler)
{
    BuiltinCatalogue catalogue;
    catalogue.Gather(OfferRows);
    // The list gives the names, their order and the argument counts; reg_gamma has no offered
    // handler.
    const RegistrationRow list[] = {{"reg_beta", 2}, {"reg_gamma", -1}, {"reg_alpha", 3}};
    Registration_AddRows(list, catalogue);
    ASSERT_EQ(Function_Count(), 3);
    struct Expect {
        const char* name;
        int argc;
        BuiltinHandler handler;
    };
    // The counts come from the list, not from the offers: reg_beta was offered with 1 but is
    // registered with 2.
    const Expect rows[] = {{"reg_beta", 2, Second}, {"reg_gamma", -1, Builtin_NotAvailable}, {"reg_alpha", 3, First}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(Function_Row(i)->name, rows[i].name);
        EXPECT_EQ(Function_Row(i)->argc, rows[i].argc) << rows[i].name;
        EXPECT_EQ(Function_Row(i)->handler, rows[i].handler) << rows[i].name;
    }
    RValue result = RValue_Undefined();
    const std::string error =
        testsupport::ErrorOf([&] { Function_CallByIndex(nullptr, nullptr, result, 0, 1, nullptr); });
    EXPECT_NE(error.find("reg_gamma() is not available yet"), std::string::npos) << error;
}

TEST_F(RegistrationTest, AGatherThatThrowsLeavesTheTableInUse)
{
    BuiltinCatalogue catalogue;
    // The rows added before the throw stay in the catalogue, and registration afterwards goes to
    // the table again.
    EXPECT_THROW(catalogue.Gather([] {
        Builtin_AddRows(kOffered);
        throw 1;
    }),
                 int);
    EXPECT_EQ(catalogue.Count(), 2u);
    OfferRows();
    EXPECT_EQ(Function_Count(), 2);
}
