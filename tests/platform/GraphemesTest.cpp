#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace {

// A family (joined emoji), a flag and a letter with a combining accent each count as one character.
const QString family = QStringLiteral("👨‍👩‍👧");
const QString flag = QStringLiteral("🇪🇪");
const QString accented = QStringLiteral("e\u0301");

struct CutCase {
    const char* name;
    QString text;
    qsizetype limit;
    QString left;
};

class CuttingText : public ::testing::TestWithParam<CutCase> {};

TEST_P(CuttingText, KeepsWholeCharacters) {
    const auto& c = GetParam();
    EXPECT_EQ(Graphemes::left(c.text, c.limit), c.left);
    // Eliding at the same length keeps what fits and marks only a text that was longer.
    const bool longer = Graphemes::count(c.text) > c.limit;
    EXPECT_EQ(Graphemes::elided(c.text, c.limit, c.limit), longer ? c.left + QStringLiteral("…") : c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CuttingText,
    ::testing::Values(CutCase{"Shorter", QStringLiteral("abc"), 5, QStringLiteral("abc")},
                      CutCase{"Exact", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
                      CutCase{"Longer", QStringLiteral("abcdef"), 5, QStringLiteral("abcde")},
                      CutCase{"Empty", QString(), 3, QString()}, CutCase{"NoRoom", QStringLiteral("abc"), 0, QString()},
                      CutCase{"CombiningAccent", "caf" + accented + "s", 4, "caf" + accented},
                      CutCase{"JoinedEmoji", "a" + family + "b", 2, "a" + family},
                      CutCase{"Flags", flag + flag + flag, 2, flag + flag},
                      CutCase{"LineBreakPair", QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CuttingText, CountsAndElidesToAShorterLength) {
    EXPECT_EQ(Graphemes::count("x" + family + "y" + flag + accented), 5);
    EXPECT_EQ(Graphemes::count(QString()), 0);
    // Longer than 5: the first 4 and an ellipsis; at 5 or fewer, untouched.
    EXPECT_EQ(Graphemes::elided(QStringLiteral("abcdef"), 5, 4), QStringLiteral("abcd…"));
    EXPECT_EQ(Graphemes::elided(QStringLiteral("abcde"), 5, 4), QStringLiteral("abcde"));
    EXPECT_EQ(Graphemes::elided(family.repeated(7), 6, 3), family.repeated(3) + QStringLiteral("…"));
}

} // namespace
