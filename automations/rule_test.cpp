#include "automations/rule.hpp"

#include <gtest/gtest.h>

namespace schedule {
namespace {

using F = Frequency;
using W = Weekday;

TEST(RuleParse, AcceptedRules) {
  struct Case {
    std::string text;
    Rule rule;
  } cases[] = {
      {"FREQ=DAILY", {F::daily, 1, {}, {}, {}, {}}},
      {"  RRULE:FREQ=DAILY;;BYHOUR= 9 , 17 ; ", {F::daily, 1, {}, {}, {9, 17}, {}}},
      {"RRULE:RRULE:FREQ=DAILY", {F::daily, 1, {}, {}, {}, {}}},
      {"FREQ=HOURLY;BYMINUTE=30", {F::hourly, 1, {}, {}, {}, {30}}},
      {"FREQ=HOURLY;INTERVAL=2;BYMINUTE=30", {F::hourly, 2, {}, {}, {}, {30}}},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0",
       {F::weekly, 1, {W::monday, W::tuesday, W::wednesday, W::thursday, W::friday}, {}, {9}, {0}}},
      {"FREQ=WEEKLY;BYDAY= SU , SA", {F::weekly, 1, {W::sunday, W::saturday}, {}, {}, {}}},
      {"FREQ=DAILY;BYHOUR=+9", {F::daily, 1, {}, {}, {9}, {}}},
      {"FREQ=DAILY;BYHOUR=09,9", {F::daily, 1, {}, {}, {9, 9}, {}}},
      {"FREQ=DAILY;INTERVAL=+3", {F::daily, 3, {}, {}, {}, {}}},
      {"FREQ=DAILY;INTERVAL=003", {F::daily, 3, {}, {}, {}, {}}},
      {"FREQ=DAILY;INTERVAL= 4 ", {F::daily, 4, {}, {}, {}, {}}},
      {"FREQ=DAILY;INTERVAL=9223372036854775807", {F::daily, 9223372036854775807LL, {}, {}, {}, {}}},
      {"FREQ=DAILY;BYSECOND=anything", {F::daily, 1, {}, {}, {}, {}}},
      {"FREQ=DAILY;BYHOUR=9;BYHOUR=10", {F::daily, 1, {}, {}, {10}, {}}},
      {"FREQ=HOURLY;FREQ=DAILY", {F::daily, 1, {}, {}, {}, {}}},
      {"FREQ=MONTHLY;BYMONTHDAY=0,31", {F::monthly, 1, {}, {0, 31}, {}, {}}},
      {"FREQ=MINUTELY;BYMINUTE=0,59", {F::minutely, 1, {}, {}, {}, {0, 59}}},
      {" FREQ = WEEKLY ", {F::weekly, 1, {}, {}, {}, {}}},
      {"\u00a0FREQ=DAILY\u3000", {F::daily, 1, {}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto rule = Rule::parse(c.text);
    ASSERT_TRUE(rule) << rule.error();
    EXPECT_EQ(*rule, c.rule);
  }
}

TEST(RuleParse, RefusedRulesWithTheirTexts) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "rule needs a FREQ"},
      {"RRULE:", "rule needs a FREQ"},
      {"BYHOUR=9", "rule needs a FREQ"},
      {"BYHOUR=99", "invalid value `99`"},
      {"FREQ=DAILY;BYHOUR=9,", "invalid value ``"},
      {"FREQ=DAILY;BYHOUR=", "invalid value ``"},
      {"FREQ=DAILY;BYHOUR=24", "invalid value `24`"},
      {"FREQ=DAILY;BYHOUR=-1", "invalid value `-1`"},
      {"FREQ=DAILY;BYHOUR=+", "invalid value `+`"},
      {"FREQ=DAILY;BYHOUR=++9", "invalid value `++9`"},
      {"FREQ=DAILY;BYHOUR=1, x ,2", "invalid value ` x `"},
      {"FREQ=DAILY;BYMINUTE=60", "invalid value `60`"},
      {"FREQ=DAILY;BYMONTHDAY=32", "invalid value `32`"},
      {"FREQ=DAILY;BYMONTHDAY=4294967296", "invalid value `4294967296`"},
      {"FREQ=DAILY; BYHOUR ;BYMINUTE=0", "invalid rule part ` BYHOUR `"},
      // The whole text is trimmed before it is split, so a last part loses its trailing blank.
      {"FREQ=DAILY; BYHOUR ", "invalid rule part ` BYHOUR`"},
      {"FREQ=DAILY;BYSECOND", "invalid rule part `BYSECOND`"},
      {"FREQ=DAILY;INTERVAL=0", "invalid INTERVAL `0`"},
      {"FREQ=DAILY;INTERVAL=-2", "invalid INTERVAL `-2`"},
      {"FREQ=DAILY;INTERVAL=+", "invalid INTERVAL `+`"},
      {"FREQ=DAILY;INTERVAL=", "invalid INTERVAL ``"},
      {"FREQ=DAILY;INTERVAL= x ;BYHOUR=1", "invalid INTERVAL ` x `"},
      {"FREQ=DAILY;INTERVAL=1.5", "invalid INTERVAL `1.5`"},
      {"FREQ=DAILY;INTERVAL=9223372036854775808", "invalid INTERVAL `9223372036854775808`"},
      {"freq=daily", "unsupported rule part `freq`"},
      {"FREQ=daily", "unsupported FREQ `daily`"},
      {"FREQ= YEARLY ", "unsupported FREQ `YEARLY`"},
      {"FREQ=", "unsupported FREQ ``"},
      {"FREQ=DAILY;COUNT=3", "unsupported rule part `COUNT`"},
      {"FREQ=DAILY; UNTIL =20300101", "unsupported rule part `UNTIL`"},
      {"FREQ=DAILY;BYMONTH=1", "unsupported rule part `BYMONTH`"},
      {"FREQ=DAILY;WKST=MO", "unsupported rule part `WKST`"},
      {"=DAILY", "unsupported rule part ``"},
      {"FREQ=WEEKLY;BYDAY=MO,1FR", "invalid weekday `1FR`"},
      {"FREQ=WEEKLY;BYDAY=-1FR", "invalid weekday `-1FR`"},
      {"FREQ=WEEKLY;BYDAY=mo", "invalid weekday `mo`"},
      {"FREQ=WEEKLY;BYDAY= mo ", "invalid weekday `mo`"},
      {"FREQ=WEEKLY;BYDAY=MO,", "invalid weekday ``"},
      {"FREQ=WEEKLY;BYDAY=", "invalid weekday ``"},
      // The first failing part wins, later ones are not looked at.
      {"COUNT=1;FREQ=YEARLY", "unsupported rule part `COUNT`"},
      {"FREQ=YEARLY;COUNT=1", "unsupported FREQ `YEARLY`"},
      {"BYHOUR=9;nonsense", "invalid rule part `nonsense`"},
      {"RRULE:FREQ=DAILY;RRULE:FREQ=DAILY", "unsupported rule part `RRULE:FREQ`"},
      {"rrule:FREQ=DAILY", "unsupported rule part `rrule:FREQ`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto rule = Rule::parse(c.text);
    ASSERT_FALSE(rule);
    EXPECT_EQ(rule.error(), c.error);
  }
}

TEST(RuleParse, NumberAndWeekdayLists) {
  EXPECT_EQ(parse_numbers(" 0,+5 , 23", 23).value(), (std::vector<std::uint32_t>{0, 5, 23}));
  EXPECT_EQ(parse_numbers("1,,2", 23).error(), "invalid value ``");
  EXPECT_EQ(parse_numbers("-0", 59).error(), "invalid value `-0`");
  EXPECT_EQ(parse_weekday(" TH ").value(), Weekday::thursday);
  EXPECT_EQ(parse_weekday(" Th ").error(), "invalid weekday `Th`");
}

}  // namespace
}  // namespace schedule
