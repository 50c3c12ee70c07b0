// The event log's text rules that need no window: the time stamp and the
// count of line breaks as the log box shows them.
#include <gtest/gtest.h>

#include <QString>

#include "local_clock.h"
#include "log_text.h"

namespace {

struct StampCase {
    tarkel::LocalTime time;
    const char* expected;  // UTF-8
};

class LogStampTest : public testing::TestWithParam<StampCase> {};

TEST_P(LogStampTest, FormatsTwoDigitFieldsThreeDigitMillisecondsAndFullWidthColon) {
    const StampCase& c = GetParam();
    EXPECT_EQ(tarkel::FormatLogStamp(c.time).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Times, LogStampTest,
                         testing::Values(StampCase{{9, 5, 3, 7}, "09:05:03:007："},
                                         StampCase{{23, 59, 59, 999}, "23:59:59:999："},
                                         StampCase{{0, 0, 0, 0}, "00:00:00:000："},
                                         StampCase{{12, 30, 45, 50}, "12:30:45:050："},
                                         StampCase{{14, 3, 7, 215}, "14:03:07:215："}));

TEST(LogStamp, EndsWithTheFullWidthColonNotAnAsciiOne) {
    const QString stamp = tarkel::FormatLogStamp({9, 5, 3, 7});
    ASSERT_EQ(stamp.size(), 13);
    EXPECT_EQ(stamp.back(), QChar(0xFF1A));
    EXPECT_EQ(stamp.count(u':'), 3);
}

struct BreakCase {
    const char16_t* text;
    int breaks;
};

class LineBreakTest : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakTest, CountsBreaksAsTheLogBoxShowsThem) {
    const BreakCase& c = GetParam();
    EXPECT_EQ(tarkel::CountLineBreaks(QString::fromUtf16(c.text)), c.breaks)
        << QString::fromUtf16(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, LineBreakTest,
                         testing::Values(BreakCase{u"", 0},            // an empty box
                                         BreakCase{u"plain", 0},       // a long line counts once
                                         BreakCase{u"entry\r\n", 1},   // one entry
                                         BreakCase{u"a\r\nb\r\n", 2},  // two entries
                                         BreakCase{u"a\r\n\r\n", 2},   // an empty entry between
                                         BreakCase{u"a\nb", 1},        // lone line feed
                                         BreakCase{u"a\rb", 1},        // lone carriage return
                                         BreakCase{u"a\r\r\n", 2},     // CR before the entry's CRLF
                                         BreakCase{u"a\n\r", 2},       // LF CR is two breaks
                                         BreakCase{u"\r\n\r\n\r\n", 3},
                                         BreakCase{u"a\u2028b\u2029c", 2},  // Unicode line and paragraph separators
                                         BreakCase{u"\r", 1}));

TEST(LineBreaks, EntryByEntryGivesTheSameSumAsTheWholeText) {
    // The log keeps its count by adding up each entry's breaks; that holds only
    // because every entry ends in "\r\n", so no break spans two entries, even
    // when a message ends in a lone "\r" or starts with "\n".
    const char16_t* messages[] = {u"", u"x\r", u"\ny", u"a\r\nb", u"\r", u"\n"};
    QString whole;
    int sum = 0;
    for (const char16_t* message : messages) {
        const QString entry = tarkel::FormatLogStamp({1, 2, 3, 4}) + QString::fromUtf16(message) + tarkel::kLogLineEnd;
        sum += tarkel::CountLineBreaks(entry);
        whole += entry;
    }
    EXPECT_EQ(tarkel::CountLineBreaks(whole), sum);
    EXPECT_EQ(sum, 11);
}

tarkel::LocalTime LastMillisecondOfTheDay() { return {23, 59, 59, 999}; }

class ReplacedClock : public testing::Test {
protected:
    void TearDown() override { tarkel::ReplaceLocalClock(nullptr); }
};

TEST_F(ReplacedClock, ReadLocalClockUsesTheInstalledClockUntilTheSystemClockIsPutBack) {
    EXPECT_EQ(tarkel::ReplaceLocalClock(&LastMillisecondOfTheDay), &tarkel::SystemLocalTime);
    const tarkel::LocalTime now = tarkel::ReadLocalClock();
    EXPECT_EQ(tarkel::FormatLogStamp(now).toStdString(), "23:59:59:999：");

    EXPECT_EQ(tarkel::ReplaceLocalClock(nullptr), &LastMillisecondOfTheDay);
    EXPECT_EQ(tarkel::ReplaceLocalClock(nullptr), &tarkel::SystemLocalTime);
}

}  // namespace
